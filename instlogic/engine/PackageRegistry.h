// Where each package of a run can be had from. A feature's or a
// redistributable's package may lie in the payload, in a package file or a
// folder of loose files on the device, or on the update server; the registry
// records every such place with a priority, and the installation takes the
// place with the greatest one. The installer controller owns one registry for
// the run and fills it while it loads its documents; the installation, the
// redistributables and the web packages read it.
//
// Records are kept by the element's package name (Element::archiveEntryName
// with the full path, "Feature_Program_Tools_1.2_D.lzma"), compared code unit
// by code unit, so names that differ only in case are different keys. A
// feature whose version or digest changes gets a new key; the records of the
// old key stay where they are. Records of one key keep the order in which
// they were added.
//
// Safe from several threads: every operation runs under the registry's lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "zelutils/zeltext/CowString.h"

namespace core {
class Element;
}

namespace instlogic {

// Priorities of package sources; a greater value is preferred, and the value
// tells what the location means.
enum PackageSourcePriority : std::int32_t {
  // An address on the update server: the package is downloaded first.
  PackageSourceServer = 2,
  // The path of a package file on the device.
  PackageSourceFile = 3,
  // The name of a payload catalogue entry.
  PackageSourcePayloadEntry = 4,
  // A folder that holds the feature's files loose.
  PackageSourceLooseFolder = 5,
};

struct PackageSource {
  // A PackageSourcePriority.
  std::int32_t priority = 0;
  zelutils::CowString location;
  // Bytes of the package; 0 when the registering side gave none.
  std::uint64_t size = 0;

  friend bool operator==(const PackageSource&, const PackageSource&) = default;
};

class PackageRegistry {
 public:
  // The key under which an element's sources are kept.
  static zelutils::CowString keyOf(const core::Element& element);

  // Adds the record unless one equal in key, priority, location (exact
  // comparison) and size is there already.
  void addSource(const core::Element& element, std::int32_t priority,
                 const zelutils::CowString& location, std::uint64_t size);
  // Replaces the vector's content with the element's records, the greatest
  // priority first and records of equal priority in the order they were
  // added; false (with an empty vector) when there is none.
  bool getSources(const core::Element& element, std::vector<PackageSource>& sources) const;
  bool hasSource(const core::Element& element) const;
  // Removes every record of the element's key.
  void removeSources(const core::Element& element);

 private:
  mutable std::mutex mutex_;
  std::multimap<zelutils::CowString, PackageSource> sources_;
};

}  // namespace instlogic
