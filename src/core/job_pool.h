// The thread pool of the app's own jobs: imports, backup reads and writes, PIN hashing. The
// toolkit paints large fills on the global pool and waits for them, so a job of ours there
// would hold the window's painting (and every click) for as long as it runs.
#pragma once

class QThreadPool;

namespace kelvarin {

[[nodiscard]] QThreadPool& jobPool();

} // namespace kelvarin
