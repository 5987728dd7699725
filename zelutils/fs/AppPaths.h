// The program's folders, derived once from the running program's path.
//
// The program folder holds the program; the data folder is where the log,
// support files and ini files go; the home folder is where file dialogs
// start. The data and home folders are the program folder unless set
// otherwise, except that a program folder the program cannot write to makes
// the data folder "\Temp\<program title>" (see dataFolderNote). The geo and
// geoids folders lie in the program folder. Each changeable folder also has a
// default copy, which the setters can change instead of the current one.
//
// Created and changed on the user-interface thread during start-up, read
// afterwards; accessors return copies.
#pragma once

#include "zelutils/zeltext/CowString.h"

namespace zelutils {

class AppPaths {
 public:
  // Which copy of a folder a setter changes.
  enum class Copy { Current = 0, Default = 1 };

  // The process-wide object, built on first use from the running program's
  // path (GetModuleFileNameW, at full length).
  static AppPaths& instance();

  // Derives every folder from a module path. A path without "\" or "/"
  // leaves every folder empty.
  explicit AppPaths(const CowString& modulePath);
  virtual ~AppPaths() = default;
  AppPaths(const AppPaths&) = delete;
  AppPaths& operator=(const AppPaths&) = delete;

  virtual void setHomeFolder(const CowString& folder, Copy copy = Copy::Current);
  virtual void setDataFolder(const CowString& folder, Copy copy = Copy::Current);
  // Afterwards the geoids folder, the geo folder and the program path are
  // derived again from the (current) program folder.
  virtual void setProgramFolder(const CowString& folder, Copy copy = Copy::Current);
  // Back to the default home folder.
  virtual void resetHomeFolder();
  virtual void setGeoFolder(const CowString& folder);
  virtual void setGeoidsFolder(const CowString& folder);

  // The program folder + "/" + the program's file name.
  CowString programPath() const { return programPath_; }
  // Without a trailing separator.
  CowString programFolder() const { return programFolder_; }
  CowString dataFolder() const { return dataFolder_; }
  CowString homeFolder() const { return homeFolder_; }
  CowString geoFolder() const { return geoFolder_; }
  CowString geoidsFolder() const { return geoidsFolder_; }

  // When the data folder fell back to "\Temp\<program title>" because the
  // program folder was not writable, the line that the log writes once it is
  // open; empty otherwise (and once a data folder has been set).
  CowString dataFolderNote() const { return dataFolderNote_; }

 private:
  void deriveFromProgramFolder();

  CowString programFileName_;
  CowString programPath_;
  CowString programFolder_;
  CowString dataFolder_;
  CowString homeFolder_;
  CowString geoidsFolder_;
  CowString geoFolder_;
  CowString defaultHomeFolder_;
  CowString defaultDataFolder_;
  CowString defaultProgramFolder_;
  CowString dataFolderNote_;
};

}  // namespace zelutils
