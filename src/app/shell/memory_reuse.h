#pragma once
// How the program's heap treats memory it has freed.

namespace velmora::shell {

// A long bridge call passes tens of megabytes through the program in
// blocks of a megabyte or so (the web engine's messages, their texts, the
// decoded rows). glibc gives each such block back to the system when it is
// freed and the next one is faulted in page by page again, which costs more
// than copying it. On Linux, blocks up to 32 MB therefore come from the heap,
// and up to 64 MB of freed heap is kept for the next ones. Windows' heap
// keeps freed blocks of this size already: nothing changes there. Called
// once, before the web engine starts.
void keep_freed_memory_for_reuse();

}  // namespace velmora::shell
