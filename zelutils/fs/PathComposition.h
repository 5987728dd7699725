// Putting a path together from its parts and taking it apart again. Both "\"
// and "/" count as separators; composed paths use "\".
#pragma once

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

// Joins the non-empty parts: the drive, then the folder and the name each
// preceded by "\" when something stands before them, then the extension
// preceded by "." unless it starts with one. Every "/" becomes "\" and runs
// of "\" collapse to one.
//   makePath(out, u"C:", u"/dir/sub/", u"file", u"txt") gives "C:\dir\sub\file.txt"
void makePath(CowString& out, const CowString& drive, const CowString& folder,
              const CowString& name, const CowString& extension);

// Takes a path apart, on a copy in which every "\" became "/": the drive is
// everything up to and including the first ":" (empty when there is none);
// the extension runs from the last "." on when that "." stands after the last
// "/"; the name is what follows the last "/" (the rest after the drive when
// there is none), without the extension; the folder is what lies between,
// with "/" separators and its trailing "/".
//   "C:\dir\sub\file.txt" gives "C:", "/dir/sub/", "file", ".txt"
void splitPath(const CowString& path, CowString& drive, CowString& folder, CowString& name,
               CowString& extension);

// The file name placed in the folder of path; an empty path, or one without
// a folder, gives the file name alone.
//   siblingPath(u"\\a\\b\\setup.kires", u"data.xml", out) gives "\a\b\data.xml"
void siblingPath(const CowString& path, const CowString& fileName, CowString& out);

}  // namespace zelutils
