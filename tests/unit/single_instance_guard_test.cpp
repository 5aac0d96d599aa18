// First and later instances in one test process, each with a temporary runtime folder: hand-over,
// leftovers of a crashed run, strangers, races, damaged messages and shutting down.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/single_instance/instance_lock.hpp"
#include "shell/single_instance/launch_listener.hpp"
#include "shell/single_instance/launch_message.hpp"
#include "shell/single_instance/single_instance.hpp"
#include "shell/single_instance/socket_io.hpp"
#include "shell/single_instance/unix_socket.hpp"
#include "single_instance_test_support.hpp"

namespace glintmere::shell {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using single_instance::IoStatus;
using single_instance_testing::frame_header;
using single_instance_testing::frame_of;
using single_instance_testing::TempFolder;
using single_instance_testing::u32;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using Clock = std::chrono::steady_clock;

const std::string kProgram = "/opt/Glintmere.app/Contents/MacOS/glintmere-desktop";

// Jobs the listener handed over, held until the test runs them, as the program's worker pool would.
class JobQueue {
 public:
  LaunchExecutor executor() {
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }
  void run_all() {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
};

// What on_second_launch was called with.
class Launches {
 public:
  SecondLaunchHandler handler() {
    return [this](std::vector<std::string> args, std::string cwd) {
      std::lock_guard lock(mutex_);
      received_.push_back(LaunchMessage{std::move(args), std::move(cwd)});
    };
  }
  std::vector<LaunchMessage> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<LaunchMessage> received_;
};

using Acquired = std::expected<InstanceRole, std::string>;

std::optional<PrimaryInstance> as_primary(Acquired acquired) {
  if (!acquired) {
    ADD_FAILURE() << "acquire failed: " << acquired.error();
    return std::nullopt;
  }
  if (auto* primary = std::get_if<PrimaryInstance>(&*acquired)) return std::move(*primary);
  ADD_FAILURE() << "expected to be the first instance";
  return std::nullopt;
}

bool is_secondary(const Acquired& acquired) {
  return acquired.has_value() && std::holds_alternative<SecondaryInstance>(*acquired);
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct RawReply {
  IoStatus status;
  char answer = 0;
};

// Sends bytes as any client could and reads the one-byte answer, if one comes.
RawReply send_raw(const std::filesystem::path& socket, const std::string& bytes) {
  auto connection = single_instance::connect_to(socket);
  if (!connection) return {IoStatus::kFailed};
  auto deadline = Clock::now() + 5s;
  if (single_instance::write_all(connection->get(), bytes, deadline) != IoStatus::kDone)
    return {IoStatus::kFailed};
  RawReply reply{IoStatus::kFailed};
  reply.status = single_instance::read_exact(connection->get(), std::span<char>(&reply.answer, 1), deadline);
  return reply;
}

class SingleInstanceGuard : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(runtime_.path().empty()) << "no temporary folder"; }

  InstanceGuardOptions options(std::vector<std::string> args = {kProgram},
                               std::string cwd = "/home/u") const {
    InstanceGuardOptions o;
    o.application_id = "com.glintmere.desktop";
    o.runtime_folder = runtime_.path();
    o.arguments = std::move(args);
    o.working_folder = std::move(cwd);
    return o;
  }
  std::filesystem::path guard_folder() const { return runtime_.path() / "glintmere"; }
  std::filesystem::path socket_path() const { return guard_folder() / "com.glintmere.desktop.sock"; }
  std::filesystem::path lock_path() const { return guard_folder() / "com.glintmere.desktop.lock"; }

  // Acquires as the first instance and serves into jobs_ and launches_.
  std::optional<PrimaryInstance> start_primary(const InstanceGuardOptions& o) {
    auto primary = as_primary(acquire_single_instance(o));
    if (primary) {
      auto started = primary->start(launches_.handler(), jobs_.executor());
      if (!started) {
        ADD_FAILURE() << started.error();
        return std::nullopt;
      }
    }
    return primary;
  }
  std::optional<PrimaryInstance> start_primary() { return start_primary(options()); }

  TempFolder runtime_;
  JobQueue jobs_;
  Launches launches_;
};

TEST_F(SingleInstanceGuard, SecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  auto primary = start_primary();
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->socket_path(), socket_path());
  EXPECT_EQ(primary->lock_path(), lock_path());
  EXPECT_EQ(mode_of(guard_folder()), 0700u);

  std::vector<std::string> args = {
      kProgram, "mailto:a@example.com?subject=hi\nthere", "\xff\xfe not UTF-8", "", "--flag=with space",
      "\r\n\t"};
  std::string cwd = "/home/u/odd\nfolder \xe9";
  Acquired second = acquire_single_instance(options(args, cwd));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<SecondaryInstance>(*second));

  // Acknowledged once queued on the executor, before the handler ran.
  EXPECT_EQ(jobs_.size(), 1u);
  EXPECT_TRUE(launches_.received().empty());
  jobs_.run_all();
  EXPECT_THAT(launches_.received(), ElementsAre(LaunchMessage{args, cwd}));
}

TEST_F(SingleInstanceGuard, ACrashedRunLeavesNothingThatBlocksTheNextStart) {
  // The child becomes the first instance and dies without cleaning up, leaving its socket file and
  // its lock file behind (the kernel drops the flock with the process).
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Acquired acquired = acquire_single_instance(options());
    ::_exit(acquired && std::holds_alternative<PrimaryInstance>(*acquired) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not become the first instance";

  struct stat st {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0) << "the crashed run left no socket file";
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_TRUE(std::filesystem::exists(lock_path()));
  auto stale = single_instance::connect_to(socket_path());
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), ECONNREFUSED);

  auto primary = start_primary();
  ASSERT_TRUE(primary);
  Acquired second = acquire_single_instance(options({kProgram, "--again"}));
  ASSERT_TRUE(is_secondary(second)) << (second ? "became first" : second.error());
  jobs_.run_all();
  EXPECT_THAT(launches_.received(), ElementsAre(LaunchMessage{{kProgram, "--again"}, "/home/u"}));
}

// Runs in a forked child as "nobody": connects, sends a well-formed launch and reports how the
// connection ended. Only async-signal-safe calls, as the parent has other threads.
int connect_as_nobody(const sockaddr_un& address, const std::string& frame) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return 11;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 12;
  if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0) {
    return errno == EPIPE ? 0 : 16;  // closed before our bytes arrived: nothing was read
  }
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, 5000) != 1) return 15;
  char answer = 0;
  ssize_t got = ::read(fd, &answer, 1);
  if (got < 0 && errno == ECONNRESET) return 0;  // closed with our bytes still unread
  if (got == 0) return 14;                       // closed after reading what we sent
  if (got == 1) return 13;                       // answered
  return 16;
}

TEST_F(SingleInstanceGuard, AnotherUsersConnectionIsDroppedUnread) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto primary = start_primary();
  ASSERT_TRUE(primary);
  // Let the stranger reach the socket, so that the credential check is what stops it.
  ASSERT_EQ(::chmod(runtime_.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(guard_folder().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);

  auto frame = encode_launch_message(LaunchMessage{{kProgram, "from nobody"}, "/"});
  ASSERT_TRUE(frame.has_value());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path().c_str(), socket_path().native().size());

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(connect_as_nobody(address, *frame));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 12: could not connect at all; 13: answered; 14: its message was read; 15: left hanging.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(jobs_.size(), 0u);

  // Our own user is still served.
  Acquired second = acquire_single_instance(options({kProgram, "from us"}));
  ASSERT_TRUE(is_secondary(second)) << (second ? "became first" : second.error());
  jobs_.run_all();
  EXPECT_THAT(launches_.received(), ElementsAre(LaunchMessage{{kProgram, "from us"}, "/home/u"}));
}

TEST_F(SingleInstanceGuard, SimultaneousStartsGiveExactlyOneFirstInstance) {
  constexpr int kStarters = 4;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    JobQueue jobs;
    Launches launches;
    std::vector<std::optional<Acquired>> results(kStarters);
    std::latch go(kStarters);
    std::vector<std::thread> starters;
    for (int i = 0; i < kStarters; ++i) {
      starters.emplace_back([&, i] {
        go.arrive_and_wait();
        Acquired acquired = acquire_single_instance(options({kProgram, "--starter=" + std::to_string(i)}));
        if (acquired && std::holds_alternative<PrimaryInstance>(*acquired)) {
          auto started = std::get<PrimaryInstance>(*acquired).start(launches.handler(), jobs.executor());
          if (!started) ADD_FAILURE() << started.error();
        }
        results[i] = std::move(acquired);
      });
    }
    for (auto& starter : starters) starter.join();

    int primaries = 0;
    std::vector<LaunchMessage> handed_over;
    for (int i = 0; i < kStarters; ++i) {
      const Acquired& result = *results[i];
      if (!result) {
        ADD_FAILURE() << "starter " << i << ": " << result.error();
      } else if (std::holds_alternative<PrimaryInstance>(*result)) {
        ++primaries;
      } else {
        handed_over.push_back(LaunchMessage{{kProgram, "--starter=" + std::to_string(i)}, "/home/u"});
      }
    }
    EXPECT_EQ(primaries, 1);
    jobs.run_all();
    EXPECT_THAT(launches.received(), UnorderedElementsAreArray(handed_over));
    EXPECT_EQ(handed_over.size(), static_cast<std::size_t>(kStarters - 1));
    // Leaving the round destroys the first instance, which frees the names for the next round.
  }
}

TEST_F(SingleInstanceGuard, GivesUpInBoundedTimeWhenTheLockHolderNeverListens) {
  ASSERT_EQ(::mkdir(guard_folder().c_str(), 0700), 0);
  auto held = single_instance::try_lock_instance(lock_path());
  ASSERT_TRUE(held.has_value() && held->has_value());

  InstanceGuardOptions o = options();
  o.connect_timeout = 300ms;
  auto started = Clock::now();
  Acquired acquired = acquire_single_instance(o);
  auto took = Clock::now() - started;
  ASSERT_FALSE(acquired.has_value());
  EXPECT_THAT(acquired.error(), HasSubstr("does not take launches"));
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
}

TEST_F(SingleInstanceGuard, TakesOverWhenTheLockHolderQuitsWhileWeWait) {
  ASSERT_EQ(::mkdir(guard_folder().c_str(), 0700), 0);
  auto held = single_instance::try_lock_instance(lock_path());
  ASSERT_TRUE(held.has_value() && held->has_value());
  std::thread quitter([&held] {
    std::this_thread::sleep_for(150ms);
    held->reset();
  });
  Acquired acquired = acquire_single_instance(options());
  quitter.join();
  EXPECT_TRUE(as_primary(std::move(acquired)).has_value());
}

struct DamagedCase {
  const char* name;
  std::string bytes;
  IoStatus status;
  char answer;
};

TEST_F(SingleInstanceGuard, RefusesDamagedMessagesAndKeepsServing) {
  InstanceGuardOptions o = options();
  o.peer_timeout = 300ms;
  auto primary = start_primary(o);
  ASSERT_TRUE(primary);

  const DamagedCase cases[] = {
      {"not our protocol", "GET / HTTP/1.1\r\n\r\n", IoStatus::kDone, kLaunchRefused},
      {"announces 2 MiB, refused on the header alone", frame_header(2u << 20), IoStatus::kDone,
       kLaunchRefused},
      {"folder longer than the body", frame_of(u32(50) + "/"), IoStatus::kDone, kLaunchRefused},
      {"NUL in an argument", frame_of(u32(0) + u32(1) + u32(3) + "a\0b"s), IoStatus::kDone, kLaunchRefused},
      {"half a header, then silence", "GSI", IoStatus::kClosed, 0},
      {"silence", "", IoStatus::kClosed, 0},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply reply = send_raw(socket_path(), c.bytes);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == IoStatus::kDone) {
      EXPECT_EQ(reply.answer, c.answer);
    }
  }
  EXPECT_EQ(jobs_.size(), 0u);

  Acquired second = acquire_single_instance(options({kProgram, "after the damage"}));
  ASSERT_TRUE(is_secondary(second)) << (second ? "became first" : second.error());
  jobs_.run_all();
  EXPECT_THAT(launches_.received(), ElementsAre(LaunchMessage{{kProgram, "after the damage"}, "/home/u"}));
}

// Peers that connect and then send nothing, or half a launch, are read side by side with everyone
// else: a launch behind them is taken at once, even when there are more of them than are kept open.
TEST_F(SingleInstanceGuard, IdlePeersNeverDelayALaunch) {
  InstanceGuardOptions o = options();
  o.peer_timeout = 3s;
  auto primary = start_primary(o);
  ASSERT_TRUE(primary);
  for (const std::size_t idle_count : {std::size_t{4}, single_instance::kMaxOpenLaunchConnections + 8}) {
    SCOPED_TRACE(idle_count);
    std::vector<single_instance::UniqueFd> idle;
    for (std::size_t i = 0; i < idle_count; ++i) {
      auto connection = single_instance::connect_to(socket_path());
      ASSERT_TRUE(connection) << i;
      if (i % 2 == 1) {
        ASSERT_EQ(::send(connection->get(), "GSI", 3, MSG_NOSIGNAL), 3);
      }
      idle.push_back(std::move(*connection));
    }
    // Served one after another with a wait each, these would hold the launch far past its time-out.
    InstanceGuardOptions later = options({kProgram, "mailto:ann@example.com"});
    later.reply_timeout = 2s;
    Acquired second = acquire_single_instance(later);
    ASSERT_TRUE(is_secondary(second)) << (second ? "became first" : second.error());
    jobs_.run_all();
    EXPECT_EQ(launches_.received().back(), (LaunchMessage{{kProgram, "mailto:ann@example.com"}, "/home/u"}));
  }
  EXPECT_EQ(launches_.received().size(), 2u);
}

TEST_F(SingleInstanceGuard, LaunchTooLargeToSendIsAnErrorNotACrash) {
  auto primary = start_primary();
  ASSERT_TRUE(primary);
  Acquired second = acquire_single_instance(options({kProgram, std::string(2u << 20, 'x')}));
  ASSERT_FALSE(second.has_value());
  EXPECT_THAT(second.error(), HasSubstr("larger than"));
  EXPECT_EQ(jobs_.size(), 0u);
}

TEST_F(SingleInstanceGuard, ExecutorThatCannotQueueRefusesTheLaunch) {
  auto primary = as_primary(acquire_single_instance(options()));
  ASSERT_TRUE(primary);
  ASSERT_TRUE(primary->start(launches_.handler(), [](std::function<void()>) {
    throw std::runtime_error("the runtime has stopped");
  }));
  Acquired second = acquire_single_instance(options());
  ASSERT_FALSE(second.has_value());
  EXPECT_THAT(second.error(), HasSubstr("refused"));
}

TEST_F(SingleInstanceGuard, StopRemovesTheSocketAndReleasesTheLock) {
  auto primary = start_primary();
  ASSERT_TRUE(primary);
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  primary->stop();
  primary->stop();
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  {
    auto lock = single_instance::try_lock_instance(lock_path());
    ASSERT_TRUE(lock.has_value()) << lock.error();
    EXPECT_TRUE(lock->has_value()) << "the lock is still held";
  }
  EXPECT_THAT(primary->start(launches_.handler(), jobs_.executor()).error(), HasSubstr("stopped"));
  EXPECT_TRUE(as_primary(acquire_single_instance(options())).has_value());
}

TEST_F(SingleInstanceGuard, ServesOnTheCallersThreadUntilStopped) {
  auto primary = as_primary(acquire_single_instance(options()));
  ASSERT_TRUE(primary);
  std::expected<void, std::string> served = std::unexpected("not served");
  std::thread caller([&] { served = primary->serve(launches_.handler(), jobs_.executor()); });

  Acquired second = acquire_single_instance(options({kProgram, "served"}));
  EXPECT_TRUE(is_secondary(second)) << (second ? "became first" : second.error());
  primary->stop();
  caller.join();
  EXPECT_TRUE(served.has_value()) << served.error();
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  jobs_.run_all();
  EXPECT_THAT(launches_.received(), ElementsAre(LaunchMessage{{kProgram, "served"}, "/home/u"}));
}

TEST_F(SingleInstanceGuard, StopFromAJobRunInlineOnTheListenerThreadEndsServing) {
  auto primary = as_primary(acquire_single_instance(options()));
  ASSERT_TRUE(primary);
  PrimaryInstance* self = &*primary;
  ASSERT_TRUE(primary->start(
      [&, self](std::vector<std::string> args, std::string cwd) {
        launches_.handler()(std::move(args), std::move(cwd));
        self->stop();  // on the listener thread, which cannot join itself
      },
      [](std::function<void()> job) { job(); }));

  Acquired second = acquire_single_instance(options({kProgram, "--quit"}));
  EXPECT_TRUE(is_secondary(second)) << (second ? "became first" : second.error());
  EXPECT_THAT(launches_.received(), ElementsAre(LaunchMessage{{kProgram, "--quit"}, "/home/u"}));

  primary->stop();  // from here the rest of the shutdown completes
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  EXPECT_TRUE(as_primary(acquire_single_instance(options())).has_value());
}

TEST_F(SingleInstanceGuard, RefusesToServeTwiceOrWithoutHandlerOrExecutor) {
  auto primary = as_primary(acquire_single_instance(options()));
  ASSERT_TRUE(primary);
  EXPECT_THAT(primary->start(nullptr, jobs_.executor()).error(), HasSubstr("no handler"));
  EXPECT_THAT(primary->start(launches_.handler(), nullptr).error(), HasSubstr("no executor"));
  ASSERT_TRUE(primary->start(launches_.handler(), jobs_.executor()));
  EXPECT_THAT(primary->start(launches_.handler(), jobs_.executor()).error(), HasSubstr("already serving"));
  EXPECT_THAT(primary->serve(launches_.handler(), jobs_.executor()).error(), HasSubstr("already serving"));
}

TEST_F(SingleInstanceGuard, RefusesIdsThatCouldLeaveTheFolder) {
  for (const char* id : {"", ".hidden", "../escape", "a/b", "with space", "tab\t"}) {
    SCOPED_TRACE(id);
    InstanceGuardOptions o = options();
    o.application_id = id;
    Acquired acquired = acquire_single_instance(o);
    ASSERT_FALSE(acquired.has_value());
    EXPECT_THAT(acquired.error(), HasSubstr("application id"));
  }
}

TEST_F(SingleInstanceGuard, RefusesFoldersItCannotTrust) {
  {
    SCOPED_TRACE("runtime folder writable by others");
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0777), 0);
    Acquired acquired = acquire_single_instance(options());
    ASSERT_FALSE(acquired.has_value());
    EXPECT_THAT(acquired.error(), HasSubstr("group or others may write"));
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0700), 0);
  }
  {
    SCOPED_TRACE("socket folder loosened after a run");
    ASSERT_EQ(::mkdir(guard_folder().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(guard_folder().c_str(), 0772), 0);
    Acquired acquired = acquire_single_instance(options());
    ASSERT_FALSE(acquired.has_value());
    EXPECT_THAT(acquired.error(), HasSubstr("group or others may write"));
    ASSERT_EQ(::rmdir(guard_folder().c_str()), 0);
  }
  {
    SCOPED_TRACE("socket folder replaced by a link");
    TempFolder elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), guard_folder());
    Acquired acquired = acquire_single_instance(options());
    ASSERT_FALSE(acquired.has_value());
    EXPECT_THAT(acquired.error(), HasSubstr("symbolic link"));
  }
}

// The flags the kernel reports for every descriptor of ours open on `path`.
std::vector<unsigned long> open_flags_of(const std::filesystem::path& path) {
  std::vector<unsigned long> flags;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    while (info >> key) {
      if (key != "flags:") continue;
      std::string octal;
      info >> octal;
      flags.push_back(std::stoul(octal, nullptr, 8));
    }
  }
  return flags;
}

TEST_F(SingleInstanceGuard, LockIsNotInheritedByProgramsWeStart) {
  auto primary = start_primary();
  ASSERT_TRUE(primary);
  std::vector<unsigned long> flags = open_flags_of(lock_path());
  ASSERT_EQ(flags.size(), 1u) << "expected exactly one descriptor on the lock file";
  EXPECT_NE(flags[0] & O_CLOEXEC, 0u);
}

}  // namespace
}  // namespace glintmere::shell
