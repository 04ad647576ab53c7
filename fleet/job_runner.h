// A fixed pool of worker threads that runs blocking exchanges, many terminals at once.
#pragma once

#include <cstddef>
#include <functional>

// Runs task(i) for i = 0, 1, … count-1 on at most `workers` threads; the tasks start in order of i as
// workers come free. mayStart (if given) is asked before each start; once it answers false no further task
// starts. Returns after every started task has ended, with the number started: tasks 0 … n-1 ran.
// An exception from a task stops further starts and is rethrown here once the pool has ended.
std::size_t RunJobs(std::size_t count, std::size_t workers, const std::function<void(std::size_t)>& task,
                    const std::function<bool()>& mayStart = nullptr);
