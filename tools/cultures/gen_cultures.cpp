// Generates shim/kernel/CultureTableData.inc: the English language name,
// region name and native language name of each culture row, read from ICU's
// locale data. Run by hand when the table changes; the output is committed and
// the build never links ICU.
//
//   g++ -std=c++20 gen_cultures.cpp $(pkg-config --cflags --libs icu-uc icu-i18n) -o gen_cultures
//   ./gen_cultures > ../../shim/kernel/CultureTableData.inc
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <string>

namespace {

struct Row {
  const char* tag;
  unsigned lcid;
  const char* icuLocale;  // the ICU locale that carries the names
  const char* englishOverride = nullptr;
  const char* regionOverride = nullptr;
  const char* nativeOverride = nullptr;  // UTF-8, where ICU has no data
};

// Tags and LCIDs in table order. Historic tags are mapped to the locale ICU
// knows them by; rows whose names ICU words differently from the customary
// culture names get overrides.
const Row kRows[] = {
    {"af-ZA", 1078, "af_ZA"}, {"sq-AL", 1052, "sq_AL"}, {"ar-DZ", 5121, "ar_DZ"},
    {"ar-BH", 15361, "ar_BH"}, {"ar-EG", 3073, "ar_EG"}, {"ar-IQ", 2049, "ar_IQ"},
    {"ar-JO", 11265, "ar_JO"}, {"ar-KW", 13313, "ar_KW"}, {"ar-LB", 12289, "ar_LB"},
    {"ar-LY", 4097, "ar_LY"}, {"ar-MA", 6145, "ar_MA"}, {"ar-OM", 8193, "ar_OM"},
    {"ar-QA", 16385, "ar_QA"}, {"ar-SA", 1025, "ar_SA"}, {"ar-SY", 10241, "ar_SY"},
    {"ar-TN", 7169, "ar_TN"}, {"ar-AE", 14337, "ar_AE"}, {"ar-YE", 9217, "ar_YE"},
    {"hy-AM", 1067, "hy_AM"}, {"Cy-az-AZ", 2092, "az_Cyrl_AZ", "Azeri (Cyrillic)"},
    {"Lt-az-AZ", 1068, "az_Latn_AZ", "Azeri (Latin)"}, {"eu-ES", 1069, "eu_ES"},
    {"be-BY", 1059, "be_BY"}, {"bg-BG", 1026, "bg_BG"}, {"ca-ES", 1027, "ca_ES"},
    {"zh-CN", 2052, "zh_CN"}, {"zh-HK", 3076, "zh_HK", nullptr, "Hong Kong S.A.R."},
    {"zh-MO", 5124, "zh_MO", nullptr, "Macao S.A.R."},
    {"zh-Hans", 4, "zh_Hans", "Chinese (Simplified)", ""}, {"zh-SG", 4100, "zh_SG"},
    {"zh-TW", 1028, "zh_TW"}, {"zh-Hant", 31748, "zh_Hant", "Chinese (Traditional)", ""},
    {"hr-HR", 1050, "hr_HR"}, {"cs-CZ", 1029, "cs_CZ"}, {"da-DK", 1030, "da_DK"},
    {"div-MV", 1125, "dv_MV", nullptr, nullptr, "\u078B\u07A8\u0788\u07AC\u0780\u07A8\u0784\u07A6\u0790\u07B0"}, {"nl-BE", 2067, "nl_BE"}, {"nl-NL", 1043, "nl_NL"},
    {"en-AU", 3081, "en_AU"}, {"en-BZ", 10249, "en_BZ"}, {"en-CA", 4105, "en_CA"},
    {"en-CB", 9225, "en_029", nullptr, "Caribbean"}, {"en-IE", 6153, "en_IE"},
    {"en-JM", 8201, "en_JM"}, {"en-NZ", 5129, "en_NZ"}, {"en-PH", 13321, "en_PH"},
    {"en-ZA", 7177, "en_ZA"}, {"en-TT", 11273, "en_TT"}, {"en-GB", 2057, "en_GB"},
    {"en-US", 1033, "en_US"}, {"en-ZW", 1033, "en_ZW"}, {"et-EE", 1061, "et_EE"},
    {"fo-FO", 1080, "fo_FO"}, {"fa-IR", 1065, "fa_IR"}, {"fi-FI", 1035, "fi_FI"},
    {"fr-BE", 2060, "fr_BE"}, {"fr-CA", 3084, "fr_CA"}, {"fr-FR", 1036, "fr_FR"},
    {"fr-LU", 5132, "fr_LU"}, {"fr-MC", 6156, "fr_MC"}, {"fr-CH", 4108, "fr_CH"},
    {"gd-GD", 1084, "gd_GB", nullptr, "United Kingdom"}, {"gd-IE", 2108, "ga_IE"},
    {"gl-ES", 1110, "gl_ES"}, {"ka-GE", 1079, "ka_GE"}, {"de-AT", 3079, "de_AT"},
    {"de-DE", 1031, "de_DE"}, {"de-LI", 5127, "de_LI"}, {"de-LU", 4103, "de_LU"},
    {"de-CH", 2055, "de_CH"}, {"el-GR", 1032, "el_GR"}, {"gu-IN", 1095, "gu_IN"},
    {"he-IL", 1037, "he_IL"}, {"hi-IN", 1081, "hi_IN"}, {"hu-HU", 1038, "hu_HU"},
    {"is-IS", 1039, "is_IS"}, {"id-ID", 1057, "id_ID"}, {"xh-ZA", 1076, "xh_ZA"},
    {"zu-ZA", 1077, "zu_ZA"}, {"it-IT", 1040, "it_IT"}, {"it-CH", 2064, "it_CH"},
    {"ja-JP", 1041, "ja_JP"}, {"kn-IN", 1099, "kn_IN"}, {"kk-KZ", 1087, "kk_KZ"},
    {"sw-KE", 1089, "sw_KE"}, {"kok-IN", 1111, "kok_IN"}, {"ko-KR", 1042, "ko_KR"},
    {"ky-KZ", 1088, "ky_KG", nullptr, "Kyrgyzstan"}, {"lv-LV", 1062, "lv_LV"},
    {"lt-LT", 1063, "lt_LT"}, {"mk-MK", 1071, "mk_MK"}, {"ms-BN", 2110, "ms_BN"},
    {"ms-MY", 1086, "ms_MY"}, {"mt-MT", 1082, "mt_MT"}, {"mr-IN", 1102, "mr_IN"},
    {"mn-MN", 1102, "mn_MN"}, {"nb-NO", 1044, "nb_NO"}, {"nn-NO", 2068, "nn_NO"},
    {"pl-PL", 1045, "pl_PL"}, {"pt-BR", 1046, "pt_BR"}, {"pt-PT", 2070, "pt_PT"},
    {"pa-IN", 1094, "pa_IN"}, {"ro-RO", 1048, "ro_RO"}, {"ro-MO", 2072, "ro_MD"},
    {"ru-RU", 1049, "ru_RU"}, {"ru-MO", 2073, "ru_MD"}, {"sa-IN", 1103, "sa_IN"},
    {"Cy-sr-SP", 3098, "sr_Cyrl_RS", "Serbian (Cyrillic)"},
    {"Lt-sr-SP", 2074, "sr_Latn_RS", "Serbian (Latin)"}, {"sk-SK", 1051, "sk_SK"},
    {"sl-SI", 1060, "sl_SI"}, {"tn-ZA", 1074, "tn_ZA"}, {"es-AR", 11274, "es_AR"},
    {"es-BO", 16394, "es_BO"}, {"es-CL", 13322, "es_CL"}, {"es-CO", 9226, "es_CO"},
    {"es-CR", 5130, "es_CR"}, {"es-DO", 7178, "es_DO"}, {"es-EC", 12298, "es_EC"},
    {"es-SV", 17418, "es_SV"}, {"es-GT", 4106, "es_GT"}, {"es-HN", 18442, "es_HN"},
    {"es-MX", 2058, "es_MX"}, {"es-NI", 19466, "es_NI"}, {"es-PA", 6154, "es_PA"},
    {"es-PY", 15370, "es_PY"}, {"es-PE", 10250, "es_PE"}, {"es-PR", 20490, "es_PR"},
    {"es-ES", 3082, "es_ES"}, {"es-UY", 14346, "es_UY"}, {"es-VE", 8202, "es_VE"},
    {"sv-FI", 2077, "sv_FI"}, {"sv-SE", 1053, "sv_SE"}, {"syr-SY", 1114, "syr_SY", "Syriac", nullptr, "\u0723\u0718\u072A\u071D\u071D\u0710"},
    {"ta-IN", 1097, "ta_IN"}, {"tt-RU", 1092, "tt_RU"}, {"te-IN", 1098, "te_IN"},
    {"th-TH", 1054, "th_TH"}, {"tr-TR", 1055, "tr_TR"}, {"uk-UA", 1058, "uk_UA"},
    {"wen-DE", 1070, "hsb_DE", "Sorbian"}, {"ur-PK", 1056, "ur_PK"},
    {"Cy-uz-UZ", 2115, "uz_Cyrl_UZ", "Uzbek (Cyrillic)"},
    {"Lt-uz-UZ", 1091, "uz_Latn_UZ", "Uzbek (Latin)"}, {"vi-VN", 1066, "vi_VN"},
};

// Escapes a UTF-16 text as a u"..." literal body.
std::string literal(const icu::UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    const char16_t unit = text.charAt(i);
    if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
      out.push_back(static_cast<char>(unit));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
      out += buffer;
    }
  }
  return out;
}

icu::UnicodeString capitalised(icu::UnicodeString text, const icu::Locale& locale) {
  if (text.isEmpty()) return text;
  icu::UnicodeString first = text.tempSubString(0, 1);
  first.toUpper(locale);
  return first + text.tempSubString(1);
}

}  // namespace

int main() {
  const icu::Locale english("en");
  std::printf("// Generated by tools/cultures/gen_cultures.cpp from ICU's locale data; do not edit.\n");
  std::printf("// {tag, LCID, English language name, region name, native language name}\n");
  int count = 0;
  for (const Row& row : kRows) {
    const icu::Locale locale(row.icuLocale);
    icu::UnicodeString englishName, region, native;
    if (row.englishOverride) {
      englishName = icu::UnicodeString::fromUTF8(row.englishOverride);
    } else {
      icu::Locale(locale.getLanguage()).getDisplayLanguage(english, englishName);
    }
    if (row.regionOverride) {
      region = icu::UnicodeString::fromUTF8(row.regionOverride);
    } else {
      locale.getDisplayCountry(english, region);
    }
    icu::Locale languageOnly(locale.getLanguage(), nullptr, nullptr);
    if (locale.getScript()[0] != 0) {
      languageOnly = icu::Locale(
          (std::string(locale.getLanguage()) + "_" + locale.getScript()).c_str());
      languageOnly.getDisplayName(languageOnly, native);
    } else {
      languageOnly.getDisplayLanguage(languageOnly, native);
    }
    if (row.nativeOverride) native = icu::UnicodeString::fromUTF8(row.nativeOverride);
    native = capitalised(native, locale);
    std::printf("{u\"%s\", %u, u\"%s\", u\"%s\", u\"%s\"},\n", row.tag, row.lcid,
                literal(englishName).c_str(), literal(region).c_str(), literal(native).c_str());
    ++count;
  }
  std::fprintf(stderr, "%d rows\n", count);
  return count == 145 ? 0 : 1;
}
