// CPU time read from outside the measured threads (/proc schedstat), so that the loops measured
// carry no measuring calls of their own, and the floor every idle figure is printed beside: a bare
// loop of 1 kHz absolute clock_nanosleep wake-ups at the scheduling class and timer slack of the
// engine's tick thread (the least any 1 ms tick can cost).
#pragma once

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace zm::bench {

// CPU milliseconds all threads of process `pid` have run (thread `tid` alone when tid > 0).
inline double CpuMs(pid_t pid, pid_t tid = 0) {
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  double ns = 0;
  auto add = [&](const std::string& task) {
    std::ifstream in(base + "/" + task + "/schedstat");
    unsigned long long v = 0;
    if (in >> v) ns += double(v);
  };
  if (tid > 0) {
    add(std::to_string(tid));
  } else if (DIR* d = opendir(base.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') add(e->d_name);
    closedir(d);
  }
  return ns / 1e6;
}

// CPU milliseconds per second of the bare 1 kHz loop, run for `seconds` after 100 ms to settle.
inline double BareLoopCpuMsPerSecond(double seconds) {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> stop{false};
  std::thread t([&] {
    sched_param sp{};
    sp.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!stop.load(std::memory_order_relaxed)) {
      next.tv_nsec += 1'000'000;
      if (next.tv_nsec >= 1'000'000'000) {
        next.tv_nsec -= 1'000'000'000;
        ++next.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double start = CpuMs(getpid(), tid.load());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = CpuMs(getpid(), tid.load()) - start;
  stop = true;
  t.join();
  return cpu / seconds;
}

}  // namespace zm::bench
