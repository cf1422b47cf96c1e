#pragma once
// The end of a process that leaves threads behind on purpose (a driver call, a compile, a search
// it does not wait for): the process's end takes them. The caller has made every file whole and
// written out its log first.

namespace quarrytide {

// Ends the process with the code at once, without running destructors or joining any thread.
//
// The process's memory goes back to the system with the last of its threads to end, on that
// thread's time. A thread the program left behind at the lowest priority (a driver's shader cache
// writer) took tens of seconds for that beside busy processes, and the process was not gone until
// it had. So a helper process that shares the memory (and nothing else: it closes every
// descriptor it got, so no file, lock or connection outlives the process) holds it until every
// thread of the process has ended, and then gives it back at the program's priority, as a
// process of its own that nobody waits for. Where no helper can be made, the process ends as it
// would without one.
[[noreturn]] void endProcessNow(int code);

} // namespace quarrytide
