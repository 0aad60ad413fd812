// Notices when the reader's profile file changes on disk, so a person or a
// test can put cards on the reader and take them off by editing one line
// while the library is loaded. Cheap: the file's time and size are looked
// at no more than once per kLookEvery, whatever the call rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace sim {

class ProfileWatch {
 public:
  static constexpr std::chrono::milliseconds kLookEvery{100};

  // Follows `path` from now on (empty: nothing); its present state counts as
  // seen.
  void follow(const std::string& path);
  const std::string& path() const { return path_; }

  // True when the file differs from when it was last seen (created,
  // rewritten or removed). An empty file counts only once a second look
  // finds it still empty: it is what a rewrite shows between truncating and
  // writing. False while kLookEvery has not passed since the last look.
  bool changed();

 private:
  struct Stamp {
    bool exists = false;
    std::filesystem::file_time_type written{};
    std::uintmax_t size = 0;
    bool operator==(const Stamp& o) const {
      return exists == o.exists && written == o.written && size == o.size;
    }
  };
  Stamp stamp() const;

  std::string path_;
  Stamp seen_;
  Stamp pending_;  // what the last look found
  std::chrono::steady_clock::time_point lastLook_{};
};

}  // namespace sim
