// The XML attributes of an element and of a feature, and a feature's
// "ComponentFeatures" list. The install-data document, the installed log and
// the update bulletin all write and read their elements with these, inside
// an element start tag of their own:
//
//   <Feature Name="Tools" Prompt="Tools" Platforms="Win32,Win64" FullInst="Yes"
//            ReqSpace="1024" Digest="..." Timestamp="1700000000" Version="1.2"
//            Desc="" Presel="Default" Mode="Collapsed" LocaleId="0"/>
//
// Attribute names are matched exactly. Element booleans are "Yes"/"No"; the
// feature flags use the lower-case words "yes"/"no" and "admin".
#pragma once

#include <cstdint>

#include "zelutils/formats/XmlReader.h"
#include "zelutils/formats/XmlWriter.h"
#include "zelutils/zeltext/CowString.h"

namespace core {

class Element;
class Feature;

// The word of a FeaturePresel: "Not preselected", "Default", "Required";
// "Not preselected" for any other value.
const char16_t* featurePreselWord(std::int32_t presel);
// Exact words, with case; "Unattended only" also gives Default; any other
// word gives Not preselected.
std::int32_t featurePreselFromWord(const zelutils::CowString& word);
// The word of a FeatureMode: "Expanded", "Collapsed", "Not visible";
// "Expanded" for any other value.
const char16_t* featureModeWord(std::int32_t mode);
// Exact words, with case; any other word gives Expanded.
std::int32_t featureModeFromWord(const zelutils::CowString& word);

// Into the open start tag: "Name" (the full name when useFullName is set),
// "Prompt", "Platforms" (the mask text, only when not -1), "FullInst",
// "ReqSpace", "compressed-size" (only when not 0), "url" (the download
// address with "/" separators, only when one is given), "Digest",
// "Timestamp" (seconds) and "Version".
void writeElementAttributes(zelutils::XmlWriter& writer, const Element& element,
                            const zelutils::CowString& downloadAddress, bool useFullName);
// Reads the attributes written above; absent ones give the element's
// defaults and unknown ones are passed over, a later duplicate wins. The name
// goes through the element's setName: when that refuses (a feature refuses
// the empty name) the result is false and nothing is stored.
bool readElementAttributes(const zelutils::XmlAttributes& attributes, Element& element);

// The element attributes (no download address, the plain name), then "Desc",
// "Presel", "Mode", "InstallAs" ("admin", only when set), "LocaleId",
// "TotalFiles" and "EqReqSpace" (only when not 0), "Skippable" ("yes", only
// when set), "StoreFileTimes" ("no", only when cleared), "Failed" ("yes",
// only when set).
void writeFeatureAttributes(zelutils::XmlWriter& writer, const Feature& feature);
// readElementAttributes, then the feature's attributes; an absent "Mode"
// reads as Expanded. Clears the feature's top-level folders, which the
// document's content elements refill. False when the element attributes are
// refused, and then nothing is changed.
bool readFeatureAttributes(const zelutils::XmlAttributes& attributes, Feature& feature);

// "ComponentFeatures" with one "ComponentFeature" per name, in list order;
// nothing when the list is empty.
void writeComponentFeatures(zelutils::XmlWriter& writer, const Feature& feature);

}  // namespace core
