// The test programs' main on 32-bit Windows: GoogleTest with a result printer of its own.
// GoogleTest's printer hands every failure and skip to OutputDebugString as well as to
// standard output; under 32-bit Wine run by qemu-user that crashes the process right after
// the message is printed, so the case's result never reaches the summary. This printer
// writes the same lines (what scripts reading them look for) and nothing else.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class Printer : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    std::printf("[ RUN      ] %s.%s\n", test.test_suite_name(), test.name());
    std::fflush(stdout);
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.type() == ::testing::TestPartResult::kSuccess) {
      return;
    }
    std::printf("%s:%d: %s\n%s\n", result.file_name() ? result.file_name() : "unknown file",
                result.line_number(), result.skipped() ? "Skipped" : "Failure", result.message());
    std::fflush(stdout);
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    const char* tag = result.Skipped()  ? "[  SKIPPED ]"
                      : result.Passed() ? "[       OK ]"
                                        : "[  FAILED  ]";
    std::printf("%s %s.%s (%lld ms)\n", tag, test.test_suite_name(), test.name(),
                static_cast<long long>(result.elapsed_time()));
    std::fflush(stdout);
  }
  void OnTestProgramEnd(const ::testing::UnitTest& tests) override {
    std::printf("[==========] %d tests ran.\n", tests.test_to_run_count());
    std::printf("[  PASSED  ] %d test%s.\n", tests.successful_test_count(),
                tests.successful_test_count() == 1 ? "" : "s");
    if (tests.skipped_test_count() != 0) {
      std::printf("[  SKIPPED ] %d test%s\n", tests.skipped_test_count(),
                  tests.skipped_test_count() == 1 ? "" : "s");
    }
    if (tests.failed_test_count() != 0) {
      std::printf("[  FAILED  ] %d test%s\n", tests.failed_test_count(),
                  tests.failed_test_count() == 1 ? "" : "s");
    }
    std::fflush(stdout);
  }
};

} // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new Printer);
  return RUN_ALL_TESTS();
}
