/*
 * Composes paths from parts and splits them back into parts. Splitting works on a copy with
 * forward slashes, joining ends with single backslashes, and the sibling function runs one after
 * the other with the new file name in between.
 */
#include "zelutils/fs/PathComposition.h"

namespace zelutils {
namespace {

// Index of the last ch in text, -1 when there is none.
int lastIndexOf(const CowString& text, char16_t ch) {
  for (int i = text.length() - 1; i >= 0; --i) {
    if (text[i] == ch) return i;
  }
  return -1;
}

}  // namespace

void makePath(CowString& out, const CowString& drive, const CowString& folder,
              const CowString& name, const CowString& extension) {
  CowString path = drive;
  if (!folder.isEmpty()) {
    if (!path.isEmpty()) path += u"\\";
    path += folder;
  }
  if (!name.isEmpty()) {
    if (!path.isEmpty()) path += u"\\";
    path += name;
  }
  if (!extension.isEmpty()) {
    if (extension[0] != u'.') path += u".";
    path += extension;
  }
  path.replaceChar(u'/', u'\\');
  // One pass halves a run instead of ending it: four backslashes become two, then one, so the loop
  // goes on until a pass replaces nothing.
  while (path.replace(u"\\\\", u"\\") > 0) {
  }
  out = path;
}

void splitPath(const CowString& path, CowString& drive, CowString& folder, CowString& name,
               CowString& extension) {
  CowString rest = path;
  rest.replaceChar(u'\\', u'/');

  const int colon = rest.find(u':');
  drive = rest.left(colon + 1);
  rest = rest.midFrom(colon + 1);

  const int lastSlash = lastIndexOf(rest, u'/');
  const int lastDot = lastIndexOf(rest, u'.');
  // In "/a.b/file" the last dot is at 2 and the last slash at 4, so the dot belongs to a folder
  // and the extension stays empty. With neither present both are -1, which also lands in the else
  // branch.
  if (lastDot > lastSlash) {
    extension = rest.midFrom(lastDot);
    rest = rest.left(lastDot);
  } else {
    extension.clear();
  }
  name = rest.midFrom(lastSlash + 1);
  folder = rest.left(lastSlash + 1);
}

void siblingPath(const CowString& path, const CowString& fileName, CowString& out) {
  if (path.isEmpty()) {
    out = fileName;
    return;
  }
  CowString drive;
  CowString folder;
  CowString name;
  CowString extension;
  splitPath(path, drive, folder, name, extension);
  makePath(out, drive, folder, fileName, CowString());
}

}  // namespace zelutils
