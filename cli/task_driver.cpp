/*
 * Installs a SIGINT handler that only sets an atomic flag; drive reads the flag through
 * interrupt_requested between its waits instead of stopping the process.
 */
#include "cli/task_driver.h"

#include <atomic>
#include <csignal>

namespace velmora::cli {
namespace {

std::atomic<bool> interrupted{false};

// The handler only stores to the flag, and the driver loop does the rest of the work.
extern "C" void on_interrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

}  // namespace

void install_interrupt_handler() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested() { return interrupted.load(std::memory_order_relaxed); }

}  // namespace velmora::cli
