/*
 * Orders two texts by walking them in step, one code unit of each at a time. Outside numbers the
 * first pair of differing keys decides. Once both sides show a digit, leading zeros are skipped
 * and the first digit difference is only remembered, because the number with more digits is the
 * larger one. Skipped zeros break a tie between equal numbers.
 */
#include "zelutils/zeltext/NaturalOrder.h"

#include "shim/kernel/CaseTable.h"

namespace zelutils {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Lowers a non-digit character and replaces ranked punctuation by its rank.
int orderKey(char16_t c) {
  const char16_t lowered = shim::caseLower(c);
  switch (lowered) {
    case u' ':
      return 0;
    case u'!':
      return 1;
    case u'#':
      return 2;
    case u'$':
      return 3;
    case u'%':
      return 4;
    case u'&':
      return 5;
    case u'(':
      return 6;
    case u')':
      return 7;
    case u',':
      return 8;
    case u'.':
      return 9;
    case u';':
      return 10;
    case u'@':
      return 11;
    case u'[':
      return 12;
    case u']':
      return 13;
    case u'^':
      return 14;
    case u'_':
      return 15;
    case u'`':
      return 16;
    case u'{':
      return 17;
    case u'}':
      return 18;
    case u'~':
      return 19;
    case u'+':
      return 20;
    case u'=':
      return 21;
    // Digits compare by their codes 48 to 57, so ranks up to 21 sort before them, while 60 and 62
    // fall between the digits and the lower-case letters from 97.
    case u'\'':
      return 60;
    case u'-':
      return 62;
    default:
      return lowered;
  }
}

// Advances over leading zeros of the number at `pos`. A number made only of
// zeros keeps its last "0". Returns how many positions were skipped.
int skipLeadingZeros(const char16_t* text, int length, int& pos) {
  const int start = pos;
  while (pos < length && text[pos] == u'0') ++pos;
  // For "00a" the scan stops at the a, steps back to the second zero and returns 1, so a digit
  // remains to be compared.
  if (pos > start && (pos == length || !isDigit(text[pos]))) --pos;
  return pos - start;
}

}  // namespace

int naturalCompare(int lengthA, const char16_t* textA, int lengthB, const char16_t* textB) {
  if (lengthA < 0) lengthA = 0;
  if (lengthB < 0) lengthB = 0;
  bool inNumbers = false;
  bool digitDifferenceSet = false;
  int digitDifference = 0;
  int zeroDifference = 0;
  int totalZerosA = 0;
  int totalZerosB = 0;
  int i = 0;
  int j = 0;

  while (i < lengthA && j < lengthB) {
    if (!inNumbers) {
      if (isDigit(textA[i])) {
        const int zeros = skipLeadingZeros(textA, lengthA, i);
        totalZerosA += zeros;
        zeroDifference = -zeros;
      } else {
        zeroDifference = 0;
      }
      if (isDigit(textB[j])) {
        const int zeros = skipLeadingZeros(textB, lengthB, j);
        totalZerosB += zeros;
        // Now zeros of B minus zeros of A: "a007" against "a7" gives -2, so the text with more
        // zeros sorts first.
        zeroDifference += zeros;
      }
    }
    const char16_t rawA = textA[i];
    const char16_t rawB = textB[j];
    const bool digitA = isDigit(rawA);
    const bool digitB = isDigit(rawB);
    const int a = digitA ? rawA : orderKey(rawA);
    const int b = digitB ? rawB : orderKey(rawB);

    if (inNumbers) {
      if (digitA && digitB) {
        if (!digitDifferenceSet && a != b) {
          digitDifference = a - b;
          digitDifferenceSet = true;
        }
      } else if (digitA) {
        // B's number has ended while A's goes on, so A's is larger whatever digit difference was
        // remembered.
        return 1;
      } else if (digitB) {
        return -1;
      } else {
        if (digitDifferenceSet) return digitDifference;
        if (zeroDifference != 0) return zeroDifference;
        if (a != b) return a - b;
        inNumbers = false;
      }
    } else if (digitA && digitB) {
      inNumbers = true;
      digitDifferenceSet = a != b;
      digitDifference = a - b;
    } else {
      if (a != b) return a - b;
    }
    ++i;
    ++j;
  }

  if (inNumbers) {
    // Both positions moved in step, apart from the skipped zeros, so the
    // characters left compare like the lengths with the zeros discounted.
    const int restA = lengthA - i;
    const int restB = lengthB - j;
    // With "item9" and "item10" the loop ends after 9 against 1; B still has a digit, so the
    // result is -1 despite the remembered difference of 8. The length test comes first, so the
    // index is inside the text.
    if (restA > restB && isDigit(textA[i])) return 1;
    if (restB > restA && isDigit(textB[j])) return -1;
    if (digitDifferenceSet) return digitDifference;
    if (zeroDifference != 0) return zeroDifference;
  }
  return (lengthA - totalZerosA) - (lengthB - totalZerosB);
}

}  // namespace zelutils
