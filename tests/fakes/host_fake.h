// Fakes of the host shell's services that later parts of it provide (options,
// storage, dialogs, crash reporter, HD packs, screenshots). Each records its
// name; the worker shutdown also writes one line to standard error, so that a
// test of a process that exits can still see it ran.
#pragma once

#include <gmock/gmock.h>

#include "boot/host/host_setup.h"
#include "fake_support.h"

namespace fakes {

struct HostMock : Installed<HostMock> {
    MOCK_METHOD(int, Host_ChooseDiscs, (const char**));
    MOCK_METHOD(void, Host_HdAction, (int));
    MOCK_METHOD(HostSetupResult, Host_RunSetupWindow,
                (int, const char (*)[kHostPathMax], char (*)[kHostPathMax]));
    MOCK_METHOD(void, Host_HdPoll, ());
};

}  // namespace fakes
