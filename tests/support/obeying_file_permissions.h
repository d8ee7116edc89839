#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

// While it lives, this thread obeys file permissions as any user does: root gives up its rights to
// override them (kept in reserve and taken back at the end), so a read-only folder holds for root too.
// Threads started from this one meanwhile inherit that and keep it; an ordinary user changes nothing.
class ObeyingFilePermissions {
public:
    ObeyingFilePermissions() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        ok_ = syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[cap / 32].effective &= ~(1U << (cap % 32));
        }
        ok_ = ok_ && syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ObeyingFilePermissions() { syscall(SYS_capset, &header_, saved_); }
    ObeyingFilePermissions(const ObeyingFilePermissions&) = delete;
    ObeyingFilePermissions& operator=(const ObeyingFilePermissions&) = delete;
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};
