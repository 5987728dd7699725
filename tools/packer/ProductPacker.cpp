/*
 * Turns a product folder into an installer: the setup program with a payload behind it, or with
 * the payload in a setup.kires beside it, plus a manifest. Control runs one way through
 * Packer::pack: read the two documents, match folders to elements of the install data, build each
 * package's tree, let two worker threads compress into scratch files, then write the outputs. The
 * install-data document is shared state, rewritten from what was found on disk, so it can be
 * serialized only after the encodings are done. Failures travel as exceptions, from the workers
 * too, and packProduct turns them into a result.
 */
#include "tools/packer/ProductPacker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "core/documents/InstallDataWriter.h"
#include "core/model/CustomAction.h"
#include "core/model/Feature.h"
#include "core/model/InstallData.h"
#include "core/model/InstallerConfiguration.h"
#include "core/values/Platforms.h"
#include "instlogic/package/FeaturePackageFormat.h"
#include "instlogic/payload/PackageStreams.h"
#include "instlogic/payload/PackageWriter.h"
#include "instlogic/payload/PayloadFormat.h"
#include "platform/PathText.h"
#include "shim/kernel/CodePages.h"
#include "tools/packaging/Compression.h"
#include "tools/packaging/PackageBuilder.h"
#include "zelutils/formats/Digests.h"
#include "zelutils/zeltext/TextUtils.h"

namespace packer {

namespace fs = std::filesystem;
using packaging::Bytes;
using zelutils::CowString;

namespace {

// Example for the two constants: second 1000000000 since 1970 becomes (1000000000 + 11644473600) *
// 10000000 = 126444736000000000 ticks of 100 nanoseconds. fileTimeOf converts this way,
// packPackage converts back.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;  // 1601 to 1970
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;

// A refusal: its text is the one message the packer prints.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The length is passed along, so the string does not depend on a terminator. Together with utf8
// below this forms the round trip by which addTree and collectImages detect host names that the
// conversion would change.
CowString text(const std::string& utf8) {
  const std::u16string wide = shim::fromUtf8(utf8);
  return CowString(wide.c_str(), static_cast<int>(wide.size()));
}

std::string utf8(const CowString& value) { return shim::toUtf8(value.view()); }

// Opening at the end makes tellg report the size; -1 from it counts as unreadable. An empty file
// gives an empty result, since a read of zero bytes succeeds. Used for the two XML documents only;
// package files go through the piecewise readers below.
Bytes readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Refusal(path.string() + ": cannot be read");
  // One read of the whole file: a file read byte by byte takes minutes in a
  // debug build.
  const std::streamoff size = in.tellg();
  if (size < 0) throw Refusal(path.string() + ": cannot be read");
  Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size) || in.gcount() != size)
    throw Refusal(path.string() + ": cannot be read");
  return bytes;
}

// 65536 bytes: a file of 150000 bytes is handled as 65536, 65536 and 18928. A piece therefore fits
// the 32-bit count that OutputStream::write takes.
constexpr std::size_t kPieceSize = 1 << 16;

using HostFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A failed fopen leaves the pointer null, and unique_ptr does not call its deleter on null, so
// throwing here never reaches fclose.
HostFile openHostFile(const fs::path& path) {
  HostFile file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw Refusal(path.string() + ": cannot be read");
  return file;
}

// Copies a whole host file to the output, in pieces; its byte count.
std::uint64_t copyHostFile(const fs::path& path, instlogic::OutputStream& output) {
  const HostFile file = openHostFile(path);
  Bytes buffer(kPieceSize);
  std::uint64_t size = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // fread returns 0 both at the end of the file and on an error; the ferror check after the loop
    // tells them apart, so that a truncated copy is not taken for a whole one.
    if (got == 0) break;
    if (!output.write(static_cast<std::uint32_t>(got), buffer.data()))
      throw Refusal(path.string() + ": cannot be copied");
    size += got;
  }
  if (std::ferror(file.get())) throw Refusal(path.string() + ": cannot be read");
  return size;
}

std::string hexOf(zelutils::Sha1& sha) {
  CowString hex;
  sha.hexDigest(hex);
  return utf8(hex);
}

// The SHA-1 of a host file read in pieces, and its size.
std::string sha1OfHostFile(const fs::path& path, std::uint64_t& size) {
  const HostFile file = openHostFile(path);
  zelutils::Sha1 sha;
  Bytes piece(kPieceSize);
  // The count is taken from the bytes that were hashed, not from the directory, so size and digest
  // in a manifest line describe the same read.
  size = 0;
  for (std::size_t got; (got = std::fread(piece.data(), 1, piece.size(), file.get())) != 0;) {
    sha.update(got, piece.data());
    size += got;
  }
  if (std::ferror(file.get())) throw Refusal(path.string() + ": cannot be read");
  return hexOf(sha);
}

// Passes the bytes on and keeps their count and SHA-1.
class DigestOutputStream : public instlogic::OutputStream {
 public:
  // Holds only a reference, so the inner stream must outlive this one.
  explicit DigestOutputStream(instlogic::OutputStream& inner) : inner_(inner) {}
  bool write(std::uint32_t count, const std::uint8_t* bytes) override {
    // Digest and count advance before the inner write is known to have worked. They describe the
    // stored file only when every write and the close succeeded, which encodeInto checks before it
    // uses them.
    sha_.update(count, bytes);
    size_ += count;
    return inner_.write(count, bytes);
  }
  bool close() override { return inner_.close(); }

  std::uint64_t size() const { return size_; }
  std::string hexDigest() { return hexOf(sha_); }

 private:
  instlogic::OutputStream& inner_;
  zelutils::Sha1 sha_;
  std::uint64_t size_ = 0;
};

// Reads a host file of a known size, as the payload writer's input.
class HostFileInputStream : public instlogic::InputStream {
 public:
  // A file that cannot be opened does not throw here; the null handle makes the first read return
  // false instead. At the end of the file read still returns true, with got at 0.
  HostFileInputStream(const fs::path& path, std::uint32_t size)
      : file_(std::fopen(path.c_str(), "rb"), &std::fclose), size_(size) {}
  std::uint32_t size() override { return size_; }
  bool read(std::uint32_t maximum, std::uint8_t* buffer, std::uint32_t& got) override {
    got = file_ ? static_cast<std::uint32_t>(std::fread(buffer, 1, maximum, file_.get())) : 0;
    return file_ && !std::ferror(file_.get());
  }

 private:
  HostFile file_;
  std::uint32_t size_;
};

// One LZMA stream encoded from a pull source into a scratch file: what the
// payload writer takes it by.
struct EncodedStream {
  fs::path storedFile;
  std::uint32_t storedSize = 0;
  std::string digest;  // SHA-1 of the stored bytes
};

// Encodes `decodedSize` bytes from `read` into `storedFile`; `what` names
// the stream in a refusal.
EncodedStream encodeInto(const fs::path& storedFile, const packaging::PullSource& read,
                         std::uint64_t decodedSize, const std::string& what) {
  packaging::HostFileOutputStream file(storedFile.string(),
                                       packaging::HostFileOutputStream::Mode::Replace);
  // The encoder writes through the digest stream, so size and SHA-1 are those of the compressed
  // bytes and the scratch file need not be read again.
  DigestOutputStream stored(file);
  if (!packaging::lzmaCompressStream(read, decodedSize, stored) || !stored.close())
    throw Refusal(what + " cannot be written");
  // Entry sizes are 32 bits wide here: 4294967295 stored bytes still pass, one more is refused.
  // The check precedes the cast below, which would otherwise cut the size silently.
  if (stored.size() > std::numeric_limits<std::uint32_t>::max())
    throw Refusal(what + " is too large for an entry");
  return {storedFile, static_cast<std::uint32_t>(stored.size()), stored.hexDigest()};
}

// The packages' and the setup program's encodings, run by two threads while
// the packer goes on reading the product: each stream is encoded alone with
// the payload's settings, so the bytes are those of one encoder doing them
// in turn, and two encoders' tables fit the packer's memory. A job reads
// nothing the packer's own thread changes.
class EncodingQueue {
 public:
  // A job sees `cancelled` turn true when the queue is given up.
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  // If the second thread cannot be started, the destructor will not run for the half-built object,
  // and destroying a joinable std::thread ends the process. Hence stop is called here to join the
  // first one before the exception goes on.
  EncodingQueue() {
    try {
      for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
      stop();
      throw;
    }
  }
  // Without finish: the jobs not begun are dropped, the others cancelled.
  ~EncodingQueue() { stop(); }
  EncodingQueue(const EncodingQueue&) = delete;
  EncodingQueue& operator=(const EncodingQueue&) = delete;

  // jobs_ and errors_ grow together under the lock, so a job and its error share one index. Call
  // this before finish: once the queue is closed, workers leave as soon as the list runs out, and
  // a later job may find nobody to run it.
  void add(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    errors_.emplace_back();
    changed_.notify_all();
  }

  // Waits for every job; the failure of the first that failed, in the order
  // they were added, is thrown here.
  void finish() {
    {
      std::unique_lock lock(mutex_);
      // Closing only tells the workers not to wait for more; jobs already queued are still run,
      // because cancelled_ stays false. A failed job does not stop the others either, and it
      // counts as done.
      closed_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return done_ == jobs_.size(); });
    }
    // Read without the lock: all jobs are done, so no worker writes here any more. Going by index
    // makes the reported failure independent of which thread was faster: if jobs 3 and 1 both
    // failed, the error of job 1 is thrown.
    for (const std::exception_ptr& error : errors_) {
      if (error) std::rethrow_exception(error);
    }
  }

 private:
  static constexpr int kWorkers = 2;

  // Safe to run after finish, when no job is left for the cancellation to touch. The lock has to
  // be released before the joins, since a worker needs the mutex to record its result and to see
  // that it should leave.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      cancelled_ = true;
      changed_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
  }

  void work() {
    for (;;) {
      std::size_t index = 0;
      Job* job = nullptr;  // stays in place while jobs are added
      {
        std::unique_lock lock(mutex_);
        // Waking with closed_ set does not mean leaving: after finish the remaining jobs are still
        // taken, and only an empty list or a cancellation ends the thread.
        changed_.wait(lock, [this] { return next_ < jobs_.size() || closed_; });
        if (next_ == jobs_.size() || cancelled_) return;
        // The index is claimed under the lock, so no job runs twice. The job itself runs unlocked,
        // which lets the other worker encode and the packer's thread add jobs meanwhile.
        index = next_++;
        job = &jobs_[index];
      }
      std::exception_ptr error;
      try {
        (*job)(cancelled_);
      } catch (...) {
        // An exception that left the thread function would terminate the process, so it is kept
        // for finish to rethrow on the packer's thread.
        error = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      // Error and count change under one lock, so when finish sees the full count it also sees
      // every error. All waiters share one condition variable, hence notify_all: waking a single
      // thread could pick a worker while finish is the one waiting.
      errors_[index] = error;
      ++done_;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;  // a deque: a running job's place never moves
  std::deque<std::exception_ptr> errors_;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
  bool closed_ = false;
  std::atomic<bool> cancelled_{false};
  // Started in the constructor's body, when the members above are already initialised; the workers
  // use them at once.
  std::vector<std::thread> workers_;
};

// The folder's entries sorted by name, so that packing does not depend on
// the host's directory order.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
  // An unreadable folder makes the iterator throw a filesystem error, which ends up as the message
  // of the failed result. Names within one folder are unique, so sorting by name leaves no order
  // open.
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

bool sameNameNoCase(const CowString& a, const CowString& b) {
  return zelutils::compareNoCase(a, b) == 0;
}

// Returns the first match by index and null when there is none. Case is ignored, so two host
// folders differing only in case can yield the same child; collectBelow refuses that.
std::shared_ptr<core::Feature> subFeatureNamed(const core::Feature& parent, const CowString& name) {
  for (unsigned i = 0; i < parent.subFeatureCount(); ++i) {
    std::shared_ptr<core::Feature> child = parent.subFeature(i);
    if (child && sameNameNoCase(child->name(), name)) return child;
  }
  return nullptr;
}

// One package to write: the element and the folders of its top level.
struct PackageSource {
  std::shared_ptr<core::ContentElement> element;
  std::shared_ptr<core::Feature> feature;  // null for a custom action
  CowString entryName;
  std::vector<fs::path> topLevelFolders;
};

// A picture of the wizard, stored in the payload as it is.
struct ImageSource {
  CowString entryName;
  fs::path path;
  std::uint32_t size;
};

// One packaged file as the manifest lists it: the package's entry name, the path starting at the
// top-level folder, and size and SHA-1 of the file before compression.
struct ManifestLine {
  std::string entry;
  std::string path;
  std::uint64_t size;
  std::string sha1;
};

// Good for one call of pack, since the collected lists are never reset. All members are used on
// the packer's own thread; jobs get copies of paths and references to objects that this thread
// leaves alone until finish returns.
class Packer {
 public:
  explicit Packer(const PackOptions& options) : options_(options) {}

  void pack() {
    refuseSetupName();
    readDocuments();
    collectPackages();
    if (!fs::is_regular_file(options_.setupProgram))
      throw Refusal(options_.setupProgram.string() + ": no setup program");
    // What the encoding jobs write into outlives the queue, whose end
    // waits for them.
    std::unique_ptr<EncodedProgram> program;
    // Held by pointer because the jobs keep references to the packages: the vector may move its
    // pointers when it grows, but the objects stay where they are.
    std::vector<std::unique_ptr<PackedPackage>> packed;
    {
      EncodingQueue encodings;
      // The program first: the largest single stream of a small product.
      if (hasControllerPlatform()) {
        program = std::make_unique<EncodedProgram>();
        encodeProgram(encodings, *program);
      }
      for (const PackageSource& source : packages_)
        packed.push_back(packPackage(source, encodings));
      // Has to come before recordEncoding and writeOutputs, which read the sizes, digests and
      // scratch files that the jobs produce.
      encodings.finish();
    }
    // packed was filled in the order of packages_, so equal indexes belong together. The document
    // must have these values before writeOutputs serializes it.
    for (std::size_t i = 0; i < packed.size(); ++i)
      recordEncoding(*packages_[i].element, *packed[i]);
    writeOutputs(program.get(), packed);
  }

  // Runs after success and failure alike. The queue lives inside pack and has joined its threads
  // by then, so no job is still writing to a scratch file.
  ~Packer() { removeFiles(scratch_); }

 private:
  // Whether the document lists a platform that gets the program as its
  // device installer.
  bool hasControllerPlatform() const {
    for (int i = 0; i < document_.platformCount(); ++i) {
      const std::shared_ptr<core::PlatformSettings> platform = document_.platform(i);
      if (platform && !core::isWindowsPlatform(platform->id())) return true;
    }
    return false;
  }

  void refuseSetupName() const {
    // Only the last extension is dropped and case is ignored: "Setup.exe" is refused,
    // "setup.v2.exe" has the stem "setup.v2" and passes.
    const CowString stem = text(options_.output.stem().string());
    if (sameNameNoCase(stem, u"setup")) {
      throw Refusal(options_.output.filename().string() +
                    ": an installer named \"setup\" ends at once outside an installer data "
                    "folder; choose another name");
    }
  }

  void readDocuments() {
    const fs::path dataPath = options_.productFolder / "data.xml";
    if (!fs::is_regular_file(dataPath)) throw Refusal(dataPath.string() + ": no data.xml");
    const Bytes data = readHostFile(dataPath);
    if (!document_.parse(data))
      throw Refusal(dataPath.string() + ": the install-data document is refused");

    const fs::path infoPath = options_.productFolder / "installer-info.xml";
    if (!fs::is_regular_file(infoPath))
      throw Refusal(infoPath.string() + ": no installer-info.xml");
    installerInfo_ = readHostFile(infoPath);
    // Parsed only to check it; the result is dropped, and the payload stores the bytes of the file
    // as they were read. data.xml is treated differently: its parsed form is updated and written
    // anew.
    core::InstallerConfiguration configuration;
    if (!core::readInstallerInfo(configuration, installerInfo_))
      throw Refusal(infoPath.string() + ": the installer information is refused");
  }

  void collectPackages() {
    const std::shared_ptr<core::Feature> root = document_.root();
    for (const fs::directory_entry& entry : sortedEntries(options_.productFolder)) {
      // Plain files directly in the product folder are passed over, the two XML documents among
      // them. A folder, in contrast, must be one of the known names, or packing stops.
      if (!entry.is_directory()) continue;
      const CowString name = text(entry.path().filename().string());
      if (name == u"CustomAction") {
        collectCustomActions(entry.path());
        continue;
      }
      if (name == u"Images") {
        collectImages(entry.path(), u"");
        continue;
      }
      std::shared_ptr<core::Feature> category;
      if (name == u"Feature" || name == u"ExtraData") category = subFeatureNamed(*root, name);
      if (!category)
        throw Refusal(entry.path().string() + ": a package folder without its element");
      collectBelow(*category, entry.path(), /*isCategory=*/true);
    }
  }

  void collectCustomActions(const fs::path& folder) {
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const CowString name = text(entry.path().filename().string());
      std::shared_ptr<core::CustomAction> action;
      // The whole list is searched without a break, so among actions of the same full name the
      // last one is taken. The comparison is with ==, unlike the case-blind one for sub-features.
      for (int i = 0; i < document_.customActionCount(); ++i) {
        std::shared_ptr<core::CustomAction> candidate = document_.customAction(i);
        if (candidate && candidate->fullName() == name) action = candidate;
      }
      if (!action || !entry.is_directory())
        throw Refusal(entry.path().string() + ": a package folder without its element");
      // The null feature tells packPackage to skip blocksOf. An action whose folder is empty gets
      // no package at all.
      PackageSource source{action, nullptr, u"CustomAction/" + action->fullName(), {}};
      for (const fs::directory_entry& sub : sortedEntries(entry.path())) addTopLevel(source, sub);
      if (!source.topLevelFolders.empty()) packages_.push_back(std::move(source));
    }
  }

  // The wizard's pictures: "Images/Welcome_qvga.bmp" becomes the entry
  // "Welcome_qvga", "Images/Banners/0_qvga.jpeg" the entry "Banners/0_qvga".
  // They are stored as they are and read whole by the installer.
  void collectImages(const fs::path& folder, const CowString& prefix) {
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const std::string hostName = entry.path().filename().string();
      const CowString name = text(hostName);
      // The second test refuses a host name that does not survive the way to UTF-16 and back, as
      // it would reach the payload under another name than on disk.
      if (!instlogic::isPlainPackageName(name) || utf8(name) != hostName)
        throw Refusal(entry.path().string() + ": a name the device cannot hold");
      if (entry.is_directory()) {
        collectImages(entry.path(), prefix + name + u"/");
        continue;
      }
      if (!entry.is_regular_file())
        throw Refusal(entry.path().string() + ": neither a file nor a folder");
      // The stem loses its extension, so "Welcome_qvga.bmp" and "Welcome_qvga.jpeg" both become
      // "Welcome_qvga"; the loop below refuses the second one.
      const CowString entryName = prefix + text(entry.path().stem().string());
      if (!isImageEntryName(entryName)) {
        throw Refusal(entry.path().string() +
                      ": not a picture the installer shows (Welcome..., Banners/..., Theme...)");
      }
      for (const ImageSource& image : images_) {
        if (image.entryName == entryName)
          throw Refusal(entry.path().string() + ": a second picture for " + utf8(entryName));
      }
      const std::uintmax_t size = entry.file_size();
      if (size > std::numeric_limits<std::uint32_t>::max())
        throw Refusal(entry.path().string() + ": too large for an entry");
      images_.push_back({entryName, entry.path(), static_cast<std::uint32_t>(size)});
    }
  }

  static bool isImageEntryName(const CowString& name) {
    const CowString::View view = name.view();
    // Tested on the full entry name including its folders: "Banners/0_qvga" passes, while a file
    // "Banners.bmp" directly in Images gives "Banners" without the slash and is refused.
    return view.starts_with(u"Welcome") || view.starts_with(u"Banners/") ||
           view.starts_with(u"Theme");
  }

  // The folder of a feature (or of a category, which has no package): each
  // sub-folder is a sub-element's folder or a top-level folder of the
  // feature's package.
  void collectBelow(core::Feature& feature, const fs::path& folder, bool isCategory) {
    // Built for a category too, but stays empty there, because any entry of a category that is not
    // a sub-element throws below. shared_from_this needs the feature to be owned by a shared_ptr.
    PackageSource source{
        feature.shared_from_this(), feature.shared_from_this(), feature.fullName(), {}};
    std::map<core::Feature*, fs::path> seen;
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const CowString name = text(entry.path().filename().string());
      std::shared_ptr<core::Feature> child =
          entry.is_directory() ? subFeatureNamed(feature, name) : nullptr;
      if (child) {
        // Such a folder could be read either as the sub-element's or as content of this feature,
        // so it is refused instead of guessed. isTopLevelNamed sees the authored folders here,
        // since packPackage replaces them only after collecting is over.
        if (instlogic::isLocationVariableName(name) || isTopLevelNamed(feature, name)) {
          throw Refusal(entry.path().string() +
                        ": the name is both a content folder and a sub-element");
        }
        // On a host that distinguishes case, "App" and "app" both find the same child; the second
        // emplace fails and the packer refuses.
        if (!seen.emplace(child.get(), entry.path()).second) {
          throw Refusal(entry.path().string() + ": two folders for the sub-element " +
                        utf8(child->name()));
        }
        // The recursion comes before this feature's own push, so packages of sub-elements stand
        // before their parent's in packages_, and in that order in the payload and manifest.
        collectBelow(*child, entry.path(), false);
        continue;
      }
      if (isCategory)
        throw Refusal(entry.path().string() + ": a package folder without its element");
      addTopLevel(source, entry);
    }
    if (!source.topLevelFolders.empty()) packages_.push_back(std::move(source));
  }

  static bool isTopLevelNamed(const core::ContentElement& element, const CowString& name) {
    for (unsigned i = 0; i < element.folderCount(); ++i) {
      if (sameNameNoCase(element.folder(i)->name(), name)) return true;
    }
    return false;
  }

  static void addTopLevel(PackageSource& source, const fs::directory_entry& entry) {
    if (!entry.is_directory()) {
      throw Refusal(entry.path().string() +
                    ": a file beside the top-level folders of a package; files belong in a "
                    "folder such as <TARGETDIR>");
    }
    const CowString name = text(entry.path().filename().string());
    if (!instlogic::isTopLevelPackageName(name))
      throw Refusal(entry.path().string() + ": a name the device cannot hold");
    source.topLevelFolders.push_back(entry.path());
  }

  std::uint64_t fileTimeOf(const fs::path& path) const {
    std::int64_t seconds = 0;
    // A given time replaces that of every file, which makes the stamps independent of the checkout
    // or copy. Otherwise the file's last write time is used, without its fraction of a second.
    if (options_.fileTime) {
      seconds = *options_.fileTime;
    } else {
      const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path));
      seconds =
          std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count();
    }
    return static_cast<std::uint64_t>((seconds + kFileTimeEpochOffset) * kFileTimeTicksPerSecond);
  }

  // Adds the host folder's tree below both the package and the content tree.
  void addTree(const PackageSource& source, packaging::PackageBuilder& builder,
               packaging::PackageBuilder::NodeId packageNode, core::FolderNode& contentNode,
               const core::ContentNode* authored, const fs::path& folder,
               const std::string& packagePath, std::uint64_t& newest) {
    // packageNode and contentNode stand for the same folder in the two trees and must be extended
    // in step. authored is the matching node of the document as it was read, or null; it supplies
    // flags and nothing else, the structure comes from disk.
    for (const fs::directory_entry& entry : sortedEntries(folder)) {
      const std::string hostName = entry.path().filename().string();
      const CowString name = text(hostName);
      if (!instlogic::isPlainPackageName(name) || utf8(name) != hostName)
        throw Refusal(entry.path().string() + ": a name the device cannot hold");
      const core::ContentNode* authoredChild = nullptr;
      if (authored && !authored->isFile()) {
        const int index = authored->findChild(name);
        // A negative index means the document does not mention the name; the new node then keeps
        // its default flags. The same holds when the kinds differ, such as an authored folder
        // where the disk has a file.
        if (index >= 0) authoredChild = authored->child(static_cast<unsigned>(index)).get();
      }
      const std::string path = packagePath + "/" + hostName;
      if (entry.is_directory()) {
        auto childFolder = std::make_shared<core::FolderNode>(name);
        if (authoredChild && !authoredChild->isFile())
          childFolder->setFlags(authoredChild->flags());
        // Attached before it is filled; the recursion adds to the same shared node, so the order
        // makes no difference to the tree.
        contentNode.addChild(childFolder);
        const auto node = builder.folder(packageNode, name, childFolder->flags());
        addTree(source, builder, node, *childFolder, authoredChild, entry.path(), path, newest);
      } else if (entry.is_regular_file()) {
        auto file = std::make_shared<core::FileNode>(name);
        if (authoredChild && authoredChild->isFile()) file->setFlags(authoredChild->flags());
        const std::uint64_t time = fileTimeOf(entry.path());
        file->setFileTime(time);
        newest = std::max(newest, time);
        contentNode.addChild(file);
        // Read here for the manifest and again, in its turn, by the package's
        // encoder: no file is ever whole in memory.
        std::uint64_t size = 0;
        // The encoder opens the file again later, so the product folder has to stay unchanged
        // until packing ends for the manifest to match the package.
        const std::string sha1 = sha1OfHostFile(entry.path(), size);
        manifest_.push_back({utf8(source.entryName), path, size, sha1});
        builder.hostFile(packageNode, name, entry.path().string(), {file->flags(), time, 0});
      } else {
        throw Refusal(entry.path().string() + ": neither a file nor a folder");
      }
    }
  }

  // A package: its tree, read by the packer's thread, and its stream, set
  // by its encoding job.
  struct PackedPackage {
    CowString name;
    packaging::PackageBuilder builder;
    EncodedStream stream;
  };

  // The setup program's stream for the "DeviceInstaller_" entries.
  struct EncodedProgram {
    std::uint64_t size = 0;
    EncodedStream stream;
  };

  // Reads the package's tree into its builder and the element's content tree
  // (hashing each file for the manifest), then queues its encoding, which
  // reads the files again: no file is ever whole in memory.
  std::unique_ptr<PackedPackage> packPackage(const PackageSource& source,
                                             EncodingQueue& encodings) {
    core::ContentElement& element = *source.element;
    // Cloned before clearFolders empties the element, so the authored flags can still be looked up
    // while the new tree is built. If the root is not a folder node, the cast gives null and no
    // flags are carried over.
    const std::shared_ptr<core::FolderNode> authored =
        std::dynamic_pointer_cast<core::FolderNode>(element.contentRoot()->clone());
    auto packed = std::make_unique<PackedPackage>();
    packed->name = source.entryName;
    packaging::PackageBuilder& builder = packed->builder;
    element.clearFolders();
    std::uint64_t newest = 0;
    for (const fs::path& folder : source.topLevelFolders) {
      const CowString name = text(folder.filename().string());
      auto top = std::make_shared<core::FolderNode>(name);
      const core::ContentNode* authoredTop = nullptr;
      const int index = authored ? authored->findChild(name) : -1;
      if (index >= 0) {
        authoredTop = authored->child(static_cast<unsigned>(index)).get();
        top->setFlags(authoredTop->flags());
      }
      element.addFolder(top);
      const auto node = builder.folder(packaging::PackageBuilder::kTopLevel, name, top->flags());
      addTree(source, builder, node, *top, authoredTop, folder, folder.filename().string(), newest);
    }
    if (source.feature) builder.blocksOf(*source.feature);
    // Taken after the whole tree has been added, as fileBytes depends on the files the builder
    // knows.
    element.setReqSpace(static_cast<std::int64_t>(builder.fileBytes()));
    // Back from ticks to seconds: 116444736010000000 / 10000000 - 11644473600 = 1. A package
    // without any file leaves newest at 0, which would come out as -11644473600, so it is given 0
    // instead.
    const std::int64_t newestSeconds =
        newest == 0
            ? 0
            : static_cast<std::int64_t>(newest) / kFileTimeTicksPerSecond - kFileTimeEpochOffset;
    element.setTimestamp(zelutils::TimeValue::fromSeconds(newestSeconds));

    PackedPackage& job = *packed;
    // Named here and not in the job, because scratchFile changes scratch_, which has no lock. Path
    // and label are copied into the job, since these locals are gone by the time it runs.
    const fs::path storedFile = scratchFile();
    const std::string what = "the package " + utf8(source.entryName);
    // From here on the builder belongs to the worker; this thread must not change it before finish
    // returns.
    encodings.add([&job, storedFile, what](const std::atomic<bool>& cancelled) {
      packaging::PackageBuilder::Reader reader(job.builder);
      const packaging::PullSource read = [&](std::uint8_t* buffer, std::size_t maximum,
                                             std::size_t& got) {
        got = 0;
        // The flag is checked on each pull, so giving up the queue makes the source report failure
        // in the middle of a stream rather than after it.
        return !cancelled && reader.read(buffer, maximum, got);
      };
      job.stream = encodeInto(storedFile, read, reader.size(), what);
    });
    return packed;
  }

  // Queues the setup program's encoding, read from its file in pieces.
  void encodeProgram(EncodingQueue& encodings, EncodedProgram& program) {
    const fs::path path = options_.setupProgram;
    const fs::path storedFile = scratchFile();
    encodings.add([&program, path, storedFile](const std::atomic<bool>& cancelled) {
      // Opened inside the job, so a program that cannot be read is thrown by finish like any other
      // encoding failure.
      const HostFile file = openHostFile(path);
      const std::uint64_t size = fs::file_size(path);
      const packaging::PullSource read = [&](std::uint8_t* buffer, std::size_t maximum,
                                             std::size_t& got) {
        got = cancelled ? 0 : std::fread(buffer, 1, maximum, file.get());
        return !cancelled && !std::ferror(file.get());
      };
      program.stream = encodeInto(storedFile, read, size, "the setup program " + path.string());
      program.size = size;
    });
  }

  // The fields the installer checks an encoded package by.
  static void recordEncoding(core::ContentElement& element, const PackedPackage& packed) {
    // Both values describe the compressed stream, not the files in it; the space the files need
    // was set in packPackage.
    element.setCompressedSize(static_cast<std::int64_t>(packed.stream.storedSize));
    element.setDigest(text(packed.stream.digest));
  }

  // size is the size before compression. For a stored entry it equals the input's own size.
  void addEntry(instlogic::PackageWriter& writer, const CowString& name, std::uint32_t kind,
                instlogic::InputStream& input, std::uint64_t size) {
    int error = 0;
    if (!writer.addEntry(name, kind, input, size, error))
      throw Refusal("the entry " + utf8(name) + " cannot be written (" + std::to_string(error) +
                    ")");
  }

  void addEntry(instlogic::PackageWriter& writer, const CowString& name, std::uint32_t kind,
                const Bytes& stored, std::uint64_t size) {
    instlogic::MemoryInputStream input(stored);
    addEntry(writer, name, kind, input, size);
  }

  // The payload, written behind what `output` already holds (at
  // `dataOffset`): the entries' stored bytes, catalogue and footer.
  void writePayload(instlogic::OutputStream& output, std::uint64_t dataOffset,
                    const EncodedProgram* program,
                    const std::vector<std::unique_ptr<PackedPackage>>& packed) {
    Bytes data;
    // Serialized only now, when the elements hold the trees, times, sizes and digests that packing
    // has set.
    if (!core::writeInstallData(document_, data, false, platform::relativePath))
      throw Refusal("the install-data document cannot be written");

    // dataOffset tells the writer how many bytes precede the payload in the output: 0 in a file of
    // its own, 1000000 behind a setup program of 1000000 bytes.
    instlogic::PackageWriter writer(nullptr, output, dataOffset);
    addEntry(writer, u"Data", instlogic::CompressionLzma, packaging::lzmaCompress(data),
             data.size());
    addEntry(writer, u"InstallerInfo", instlogic::CompressionStored, installerInfo_,
             installerInfo_.size());
    for (const std::unique_ptr<PackedPackage>& entry : packed) {
      HostFileInputStream input(entry->stream.storedFile, entry->stream.storedSize);
      // The entry's size is the sum the builder reports for the files, the same number the element
      // got as its required space; the encoder was given reader.size() instead.
      addEntry(writer, entry->name, instlogic::CompressionLzma, input, entry->builder.fileBytes());
    }
    for (const ImageSource& image : images_) {
      HostFileInputStream input(image.path, image.size);
      addEntry(writer, image.entryName, instlogic::CompressionStored, input, image.size);
    }
    for (int i = 0; i < document_.platformCount() && program != nullptr; ++i) {
      const std::shared_ptr<core::PlatformSettings> platform = document_.platform(i);
      // The same test as in hasControllerPlatform, so program is non-null whenever a platform gets
      // past it. Each such platform gets its own entry from the one scratch file; the program is
      // encoded once.
      if (!platform || core::isWindowsPlatform(platform->id())) continue;
      HostFileInputStream input(program->stream.storedFile, program->stream.storedSize);
      addEntry(writer, CowString(u"DeviceInstaller_") + core::platformName(platform->id(), true),
               instlogic::CompressionLzma, input, program->size);
    }
    int error = 0;
    if (!writer.finish(error))
      throw Refusal("the payload cannot be written (" + std::to_string(error) + ")");
  }

  // A file for an encoded package, removed when packing ends.
  fs::path scratchFile() {
    // The number is the count of names given so far: for "out.exe" the first is
    // "out.exe.0.korvan-pack.part". The name is recorded before the file exists, so a half-written
    // one is removed too.
    fs::path file = options_.output;
    file += "." + std::to_string(scratch_.size()) + ".korvan-pack.part";
    scratch_.push_back(file);
    return file;
  }

  // A new file under a temporary name, renamed over the target at the end.
  fs::path temporaryFor(const fs::path& target) {
    // Placed beside the target, so the later rename stays within one directory. Recorded before it
    // is created, for the same reason as a scratch file.
    fs::path temporary = target;
    temporary += ".korvan-pack.tmp";
    temporaries_.push_back(temporary);
    return temporary;
  }

  // A temporary file for `target`, filled by `fill` and closed.
  fs::path writeTemporary(const fs::path& target,
                          const std::function<bool(instlogic::OutputStream&)>& fill) {
    const fs::path temporary = temporaryFor(target);
    packaging::HostFileOutputStream out(temporary.string(),
                                        packaging::HostFileOutputStream::Mode::Replace);
    // Closed before the name is returned, so that data still buffered is written, and a failure
    // noticed, before any rename.
    if (!fill(out) || !out.close()) throw Refusal(target.string() + ": cannot be written");
    return temporary;
  }

  // The payload into `target`, behind the program when `behindProgram`.
  fs::path writePayloadFile(const fs::path& target, const EncodedProgram* program,
                            bool behindProgram,
                            const std::vector<std::unique_ptr<PackedPackage>>& packed) {
    return writeTemporary(target, [&](instlogic::OutputStream& out) {
      // The program has to be copied first: the number of bytes copied is the offset the payload
      // is written with. The lambda can return true because both calls report failure by throwing.
      const std::uint64_t dataOffset = behindProgram ? copyHostFile(options_.setupProgram, out) : 0;
      writePayload(out, dataOffset, program, packed);
      return true;
    });
  }

  void writeOutputs(const EncodedProgram* program,
                    const std::vector<std::unique_ptr<PackedPackage>>& packed) {
    std::string manifest;
    for (const ManifestLine& line : manifest_) {
      manifest += line.entry + "\t" + line.path + "\t" + std::to_string(line.size) + "\t" +
                  line.sha1 + "\n";
    }
    const Bytes manifestBytes(manifest.begin(), manifest.end());
    fs::path manifestPath = options_.output;
    manifestPath += ".manifest";
    const fs::path kiresPath = options_.output.parent_path() / "setup.kires";

    // Pairs of temporary and target. The runnable file must be the first in both branches, because
    // the permissions below go to the front element.
    std::vector<std::pair<fs::path, fs::path>> renames;
    if (options_.kires) {
      // The output is the bare program here, and the payload goes to setup.kires in the same
      // folder with offset 0.
      renames.emplace_back(writeTemporary(options_.output,
                                          [&](instlogic::OutputStream& out) {
                                            copyHostFile(options_.setupProgram, out);
                                            return true;
                                          }),
                           options_.output);
      renames.emplace_back(writePayloadFile(kiresPath, program, false, packed), kiresPath);
    } else {
      renames.emplace_back(writePayloadFile(options_.output, program, true, packed),
                           options_.output);
    }
    renames.emplace_back(writeTemporary(manifestPath,
                                        [&](instlogic::OutputStream& out) {
                                          return out.write(
                                              static_cast<std::uint32_t>(manifestBytes.size()),
                                              manifestBytes.data());
                                        }),
                         manifestPath);
    // Set on the temporary, so the installer is executable from the moment it appears under its
    // final name.
    fs::permissions(renames.front().first,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    // Reached only when every output has been written in full, so a failure while writing leaves
    // earlier files under the target names untouched.
    for (const auto& [from, to] : renames) fs::rename(from, to);
    // Nothing is left under the temporary names. If a rename throws, the list is still complete;
    // removing a name that was already renamed away does nothing.
    temporaries_.clear();
  }

  static void removeFiles(const std::vector<fs::path>& files) {
    // With an error code remove does not throw, which the destructor relies on; a file that was
    // never created is no error.
    std::error_code ignored;
    for (const fs::path& path : files) fs::remove(path, ignored);
  }

 public:
  void removeTemporaries() { removeFiles(temporaries_); }

 private:
  // A reference: the options must outlive the packer, as they do in packProduct.
  const PackOptions& options_;
  // Changed while packing: packPackage replaces folders, space and timestamp, recordEncoding adds
  // compressed size and digest. Elements without a package keep what data.xml said.
  core::InstallData document_;
  Bytes installerInfo_;
  std::vector<PackageSource> packages_;
  std::vector<ImageSource> images_;
  std::vector<ManifestLine> manifest_;
  std::vector<fs::path> temporaries_;
  std::vector<fs::path> scratch_;
};

}  // namespace

PackResult packProduct(const PackOptions& options) {
  // Declared outside the try block, so the handlers can still remove the temporaries; its
  // destructor then removes the scratch files on either way out.
  Packer packer(options);
  try {
    packer.pack();
    return {true, {}};
  } catch (const Refusal& refusal) {
    packer.removeTemporaries();
    return {false, refusal.what()};
  } catch (const std::exception& error) {
    packer.removeTemporaries();
    return {false, error.what()};
  }
}

}  // namespace packer
