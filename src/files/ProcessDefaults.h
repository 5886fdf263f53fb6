#pragma once

namespace orvake {

// What every ORVAKE program sets first, before it opens or writes anything:
//  - SIGPIPE is ignored: a reader of standard output or standard error that
//    went away makes that write fail (EPIPE), and the program goes on to
//    save its chart and logs instead of being killed with them unwritten;
//  - the umask gains 022: whatever the program was started with, no file or
//    folder it makes is writable by anyone but its owner.
void SetProcessDefaults();

}  // namespace orvake
