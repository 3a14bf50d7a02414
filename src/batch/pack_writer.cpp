#include "batch/pack_writer.h"

#include <algorithm>
#include <system_error>

#include "package/store.h"
#include "platform/ui.h"

namespace qv {
namespace {

// Packs waiting or written and not yet taken, per writer thread: enough to keep
// every writer busy while the job takes a result.
constexpr std::size_t kPendingPerThread = 3;

// Keeps the boxes of one pack's writing for the job to tell.
class KeepingUi final : public Ui {
 public:
  explicit KeepingUi(std::vector<PackWriter::Message>& kept) : kept_(kept) {}
  void ShowMessage(const std::string& text, const std::string& caption) override { kept_.push_back({text, caption}); }
  // Writing a pack asks nothing.
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }

 private:
  std::vector<PackWriter::Message>& kept_;
};

}  // namespace

PackWriter::PackWriter(Store& store, unsigned threads)
    : store_(store),
      settings_(store),
      toolFolder_(store.toolFolder) {
  // Fewer writers when the system refuses threads; with none, Add writes each pack itself.
  threads_.Start(std::max(1u, threads), [this](unsigned) { Work(); });
  limit_ = kPendingPerThread * std::max<std::size_t>(1, threads_.size());
}

PackWriter::~PackWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  threads_.Join();
}

PackWriter::Result PackWriter::Write(Job& job) {
  Result result;
  result.block = job.block;
  KeepingUi kept(result.messages);
  Store own(kept, store_.files(), toolFolder_);
  settings_.ApplyTo(own);
  result.ok = SaveTempPack(own, job.tree, job.path);
  job.tree.Clear();
  return result;
}

void PackWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Job* job = nullptr;
    work_.wait(lock, [&] {
      if (stopping_) return true;
      for (auto& j : jobs_)
        if (!j->started) {
          job = j.get();
          return true;
        }
      return false;
    });
    if (!job) return;  // stopping: packs not started are dropped with their results
    job->started = true;
    lock.unlock();
    Result result = Write(*job);
    lock.lock();
    job->result = std::move(result);
    job->done = true;
    done_.notify_all();
  }
}

void PackWriter::Add(int block, BlockTree tree, std::filesystem::path path) {
  auto job = std::make_unique<Job>();
  job->block = block;
  job->tree = std::move(tree);
  job->path = std::move(path);
  if (threads_.empty()) {
    job->started = true;
    job->result = Write(*job);
    job->done = true;
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    return;
  }
  {
    std::unique_lock lock(mutex_);
    // Room comes as the job takes results (Next), on this same thread: wait for
    // the oldest to be written and take nothing here; the caller's Next takes it.
    done_.wait(lock, [this] { return jobs_.size() < limit_ || jobs_.front()->done; });
    jobs_.push_back(std::move(job));
  }
  work_.notify_one();
}

std::optional<PackWriter::Result> PackWriter::Next(bool wait) {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) return std::nullopt;
  if (!jobs_.front()->done) {
    if (!wait) return std::nullopt;
    done_.wait(lock, [this] { return jobs_.front()->done; });
  }
  Result result = std::move(jobs_.front()->result);
  jobs_.pop_front();
  return result;
}

std::size_t PackWriter::Pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

}  // namespace qv
