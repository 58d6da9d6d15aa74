// The hand-over to the log's writer thread: lines and trace records made on the io thread
// come out on the writer thread, in the order they were made. A program of its own: the
// writer, once started, serves the whole process.

#include "bridge/diag/debug_switch.hpp"
#include "bridge/diag/log.hpp"
#include "bridge/diag/trace.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/trace_text.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(OutputThread, LinesWorkAndTraceRecordsKeepTheirOrderOffTheCallersThread) {
    morva::diag::startBackgroundOutput();
    testsupport::TempDir dir{"output-thread"};
    morva::diag::DebugSwitch debug;
    debug.flip();
    morva::diag::Tracer tracer(debug, (dir / "trace.log").string());

    std::mutex m;
    std::vector<std::thread::id> workThreads;
    testsupport::FdCapture err(2);
    morva::diag::log("first");
    morva::diag::inOutputOrder("bytes", [&](const std::string& bytes) {
        {
            std::lock_guard lock(m);
            workThreads.push_back(std::this_thread::get_id());
        }
        // The writer's own line keeps the work's place.
        morva::diag::log("work " + bytes);
    });
    for (int i = 0; i < 50; ++i) {
        tracer.traceInOrder(std::to_string(i), [](const morva::diag::TraceFaults&) {
            ADD_FAILURE() << "the trace file can be written";
        });
    }
    morva::diag::log("last");
    morva::diag::flushOutput();
    const std::string text = err.finish();

    const auto first = text.find(" first\n");
    const auto work = text.find(" work bytes\n");
    const auto last = text.find(" last\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(work, std::string::npos) << text;
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_LT(first, work);
    EXPECT_LT(work, last);
    ASSERT_EQ(workThreads.size(), 1u);
    EXPECT_NE(workThreads[0], std::this_thread::get_id()) << "the io thread never writes";

    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        std::string record = morva::diag::traceRecord(std::to_string(i), 0);
        const auto start = record.find("\r\n") + 2;
        expected.push_back(record.substr(start, record.size() - start - 4));
    }
    EXPECT_EQ(testsupport::traceBodies(dir.read("trace.log")), expected)
        << "the records, in the order of the calls, with the same bytes";
}

// A trace file that cannot be opened: the report runs on the writer thread, in its place.
TEST(OutputThread, TraceFaultsAreReportedInTheirPlace) {
    morva::diag::startBackgroundOutput();
    testsupport::TempDir dir{"output-thread"};
    morva::diag::DebugSwitch debug;
    debug.flip();
    morva::diag::Tracer tracer(debug, (dir / "missing" / "trace.log").string());
    testsupport::FdCapture err(2);
    morva::diag::log("before");
    tracer.traceInOrder("x", [](const morva::diag::TraceFaults& faults) {
        morva::diag::log("fault:", faults.open);
    });
    morva::diag::log("after");
    morva::diag::flushOutput();
    const std::string text = err.finish();
    const auto fault = text.find(" fault: ");
    ASSERT_NE(fault, std::string::npos) << text;
    EXPECT_LT(text.find(" before\n"), fault);
    EXPECT_LT(fault, text.find(" after\n"));
}

}  // namespace
