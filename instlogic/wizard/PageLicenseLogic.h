// The licence page: finds the licence text of the current language (in the
// payload, in a package file on the device, or online), downloads an online
// licence, and records whether the user accepted it. Next is allowed only
// after acceptance; an unattended run accepts without showing the text.
//
// Threads: the download's sink calls run on the download worker, the rest on
// the user-interface thread. The received bytes, the text and the running
// job are shared between them under one lock, which is never held while
// calling the download manager or the listener.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "instlogic/web/DataSink.h"
#include "instlogic/wizard/LicenceDownloadListener.h"
#include "instlogic/wizard/PageLogic.h"
#include "zelutils/zeltext/CowString.h"

namespace instlogic {

class PageLicenseLogic : public PageLogic, public DataSink {
 public:
  // The file the downloaded package passes through in the working folder.
  static constexpr const char16_t* kDownloadFileName = u"license.txt";
  // At most this much is reserved before the body arrives, whatever size the
  // server announces; a licence is a few kilobytes.
  static constexpr std::size_t kMaximumReservation = 1024 * 1024;
  // A body larger than this is refused.
  static constexpr std::size_t kMaximumLicenceBytes = 64 * 1024 * 1024;
  static constexpr int kDownloadTimeoutMs = 8000;

  explicit PageLicenseLogic(InstallerController& controller);
  // Cancels a running download and waits until the worker lets go of it; the
  // listener hears nothing more.
  ~PageLicenseLogic() override;

  // True once the controller records an accepted licence.
  bool onNext() override;
  bool onBack() override { return true; }
  // Accepts the licence.
  bool onAutoNext() override;

  void setDownloadListener(LicenceDownloadListener* listener) { listener_ = listener; }

  // The licence of the current language becomes the accepted one.
  void acceptLicence();
  void declineLicence();
  // Takes the text from the first source of the licence of the current
  // language; for an online source gives its address in url instead and
  // answers true (the text must be downloaded). False without a licence,
  // without a source, or once the text is read.
  bool loadLicenceText(zelutils::CowString& url);
  bool needsDownload() const { return needsDownload_; }
  // Downloads the licence package from url, checked against the licence's
  // digest.
  void startLicenceDownload(const zelutils::CowString& url);
  // True when no download runs any more: none ran, or it was cancelled.
  // Unless confirmed, the user is asked first, and No answers false.
  bool stopLicenceDownload(bool confirmed);
  zelutils::CowString getLicenceText() const;

  // DataSink
  void onStart(const std::shared_ptr<DownloadJob>& job, std::uint64_t total) override;
  void onBegin(const std::shared_ptr<DownloadJob>&) override {}
  bool onProgress(const std::shared_ptr<DownloadJob>& job, std::uint64_t count,
                  const std::uint8_t* bytes) override;
  void onDone(const std::shared_ptr<DownloadJob>& job, int result, bool& retry) override;

 private:
  void setText(const zelutils::CowString& text);
  void reportProgress(std::uint64_t bytes);

  std::atomic<LicenceDownloadListener*> listener_{nullptr};
  bool needsDownload_ = false;
  mutable std::mutex mutex_;
  std::shared_ptr<DownloadJob> job_;
  std::vector<std::uint8_t> data_;
  zelutils::CowString text_;
};

}  // namespace instlogic
