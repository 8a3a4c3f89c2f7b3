#pragma once

#include <QHostAddress>
#include <QString>

// Every loopback address a test listens or connects on (port 8000 is fixed,
// so each case has an address of its own). An address is a block and an
// index: 127.<N + block>.<index / 256>.<index % 256>, where 127.N is the base
// that DRALMO_TEST_NETWORK sets (default 127.0). Two suites run side by side
// with bases far enough apart, 127.0 and 127.64 say.
//
// One block per test program, so that a new case takes the next index of its
// own block. A fixed address 127.B.x.y of block B becomes
// TestAddress(block B, x * 256 + y).
enum class TestBlock : int {
    Scripts = 0, // scripts/demo and bench/lib.sh (test_address in scripts/common.sh)
    DeviceLink = 1,
    IdleTimer = 2,
    Window = 3,
    Usage = 4,
    CaptureRun = 5,
    StopButton = 6,
    StopSignals = 7,
    InterruptedRun = 8,
    UnsavedEnd = 9,
    CaptureFile = 10,
    Installation = 11,
    UnattendedStart = 12,
    Package = 13,
    FramePacer = 14,
    StopDrain = 15,
    // 16 to 22: tests of work under way (AdverseRun among them).
    Store = 16,
    AdverseRun = 18,
    HeldFile = 21,
    SideFiles = 23,  // side_files_test: side files that prove they belong
    ServerLink = 24, // server_link_test: telnet servers, addresses, failure reasons
    Windows = 19, // file_names_test, and Windows' own cases elsewhere
    JournalLog = 25,
};

// `index`: 1 to 65534.
QString TestAddress(TestBlock block, int index);
QHostAddress TestHostAddress(TestBlock block, int index);
