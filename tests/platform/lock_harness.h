// Threads that take a reader/writer lock and report how far they got, so tests can see
// who holds the lock and who waits, without timing assertions: progress is awaited with
// a generous bound (only a broken lock ever reaches it), and "still waiting" is checked
// after the others have been seen holding.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Lets a given number of waiting threads through.
class Gate {
public:
    void Open(int passes = 1)
    {
        std::lock_guard<std::mutex> hold(guard_);
        passes_ += passes;
        changed_.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> hold(guard_);
        changed_.wait(hold, [this] { return passes_ > 0; });
        --passes_;
    }

private:
    std::mutex guard_;
    std::condition_variable changed_;
    int passes_ = 0;
};

// True once condition holds; false only if it never does within a generous bound.
inline bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Gives a thread that should stay blocked a fair chance to get (wrongly) through.
inline void LetWaitersRun()
{
    for (int i = 0; i < 20; ++i) {
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One thread that acquires (shared or exclusive), holds until its gate opens, releases.
class Holder {
public:
    Holder(std::function<void()> acquire, std::function<void()> release)
        : thread_([this, acquire = std::move(acquire), release = std::move(release)] {
              started_ = true;
              acquire();
              holding_ = true;
              gate_.Pass();
              holding_ = false;
              released_ = true;
              release();
          })
    {
    }
    ~Holder() { Finish(); }
    bool Started() const { return started_; }
    bool Holding() const { return holding_; }
    bool Released() const { return released_; }
    // Lets the holder release; it may still be waiting to acquire first.
    void Let()
    {
        if (!let_) {
            let_ = true;
            gate_.Open();
        }
    }
    void Finish()
    {
        Let();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> started_{false}, holding_{false}, released_{false};
    bool let_ = false;
    Gate gate_;
    std::thread thread_;
};

// The holders of one test. Going out of scope (also when an assertion ends the test
// early) it lets every holder go before joining any, so no holder waits on one that
// was never let go.
class Crew {
public:
    ~Crew()
    {
        for (auto& holder : holders_)
            holder->Let();
        holders_.clear();
    }
    Holder& Add(std::function<void()> acquire, std::function<void()> release)
    {
        holders_.push_back(std::make_unique<Holder>(std::move(acquire), std::move(release)));
        return *holders_.back();
    }

private:
    std::vector<std::unique_ptr<Holder>> holders_;
};
