#include "profile_watch.h"

#include <system_error>

namespace sim {

void ProfileWatch::follow(const std::string& path) {
  path_ = path;
  seen_ = stamp();
  pending_ = seen_;
  lastLook_ = std::chrono::steady_clock::now();
}

bool ProfileWatch::changed() {
  if (path_.empty()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook_ < kLookEvery) return false;
  lastLook_ = now;
  const Stamp current = stamp();
  // An editor or a test truncates the file and then writes it: an empty
  // file is taken only once it stays empty.
  const bool settled = current.size > 0 || current == pending_;
  pending_ = current;
  if (current == seen_ || !settled) return false;
  seen_ = current;
  return true;
}

// The size as well as the time: a rewrite within the file system's time
// resolution that flips "yes" and "no" still changes the size.
ProfileWatch::Stamp ProfileWatch::stamp() const {
  Stamp s;
  std::error_code error;
  const std::filesystem::path file(path_);
  s.written = std::filesystem::last_write_time(file, error);
  if (error) return Stamp();
  s.size = std::filesystem::file_size(file, error);
  if (error) return Stamp();
  s.exists = true;
  return s;
}

}  // namespace sim
