#include "analysis/sessions.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "analysis/cents_session.hpp"

#include "analysis/native_table.hpp"
#include "strategy/live/session.hpp"

namespace varnel::analysis {

namespace {

template <class Wheel>
using NativeSession = LiveSession<NativeMoney, NativeTable<Wheel>, NativeClock, NativeRecord>;

template <class Wheel>
typename NativeSession<Wheel>::Settings session_settings(const Setting& setting) {
    return {
        .mode = setting.mode,
        .base_unit = setting.base_unit,
        .progression = setting.progression,
        .initial_balance = setting.balance,
        .goal = setting.goal,
        .max_loss = setting.loss_limit,
    };
}

}  // namespace

SessionOutcome play_seeded_session_by_rules(const Setting& setting, std::uint64_t seed_magnitude,
                                            const BackgroundWork& work) {
    NativeClock clock;
    NativeTable<SeededWheel> table(SeededWheel(seed_magnitude), setting.table_max, work);
    NativeRecord record;
    NativeSession<SeededWheel> session(NativeMoney{}, table, clock, record, session_settings<SeededWheel>(setting));
    const Stop stop = session.play();
    // A session that stops at once spins too little for the table to look.
    work.stop_if_cancelled();
    return {record.outcome(), stop, session.balance(), session.spins(), record.max_drawdown(), record.staked()};
}

SeededSessions::SeededSessions(const Setting& setting) : setting_(setting) {
    if (auto loop = CentsSessionLoop::plan(setting)) cents_ = std::make_unique<const CentsSessionLoop>(std::move(*loop));
}
SeededSessions::~SeededSessions() = default;
SeededSessions::SeededSessions(SeededSessions&&) noexcept = default;

SessionOutcome SeededSessions::play(std::uint64_t seed_magnitude, const BackgroundWork& work) const {
    if (!cents_) return play_seeded_session_by_rules(setting_, seed_magnitude, work);
    SeededDraws draws(seed_magnitude);
    return cents_->play(draws, work);
}

void SeededSessions::play(const std::uint64_t* magnitudes, std::size_t count, SessionOutcome* out,
                          const BackgroundWork& work) const {
    if (!cents_) {
        for (std::size_t i = 0; i < count; ++i) out[i] = play_seeded_session_by_rules(setting_, magnitudes[i], work);
        return;
    }
    constexpr int TOGETHER = SeededDraws::TOGETHER;
    std::array<SeededDraws, TOGETHER> draws;
    std::array<SeededDraws*, TOGETHER> each{};
    for (int s = 0; s < TOGETHER; ++s) each[static_cast<std::size_t>(s)] = &draws[static_cast<std::size_t>(s)];
    for (std::size_t at = 0; at < count; at += TOGETHER) {
        const int n = static_cast<int>(std::min<std::size_t>(TOGETHER, count - at));
        SeededDraws::seed_together(each.data(), magnitudes + at, n);
        for (int s = 0; s < n; ++s) out[at + static_cast<std::size_t>(s)] = cents_->play(draws[static_cast<std::size_t>(s)], work);
    }
}

SessionOutcome play_seeded_session(const Setting& setting, std::uint64_t seed_magnitude, const BackgroundWork& work) {
    return SeededSessions(setting).play(seed_magnitude, work);
}

std::uint8_t outcome_code(const char* label) {
    for (std::uint8_t code = 0; code < std::size(OUTCOME_LABELS); ++code)
        if (std::strcmp(label, OUTCOME_LABELS[code]) == 0) return code;
    throw std::logic_error("a session ended with a label that has no code");
}

void play_sessions(const Setting& setting, const SeedRange& seeds, std::uint64_t count, unsigned threads,
                   BackgroundWork& work, const SessionColumns& out) {
    // Fewer sessions than this on a thread take less time than starting it.
    constexpr std::uint64_t LEAST_PER_THREAD = 64;
    const SeededSessions sessions(setting);
    const auto parts = static_cast<unsigned>(
        std::clamp<std::uint64_t>(count / LEAST_PER_THREAD, 1, std::max(threads, 1u)));
    const auto start_of = [&](unsigned part) {
        return count / parts * part + std::min<std::uint64_t>(part, count % parts);
    };
    work.set_total(static_cast<double>(count));
    work.run(parts, [&](unsigned part) {
        // Sessions played and told to the progress together: their seeds are made at once, and a count
        // shared by the threads is costly to touch.
        constexpr std::uint64_t TOGETHER = 64;
        std::array<std::uint64_t, TOGETHER> magnitudes;
        std::array<SessionOutcome, TOGETHER> outcomes;
        const std::uint64_t end = start_of(part + 1);
        for (std::uint64_t at = start_of(part); at < end; at += TOGETHER) {
            const std::uint64_t n = std::min(TOGETHER, end - at);
            for (std::uint64_t k = 0; k < n; ++k) magnitudes[k] = seeds.magnitude(at + k);
            sessions.play(magnitudes.data(), n, outcomes.data(), work);
            for (std::uint64_t k = 0; k < n; ++k) {
                const SessionOutcome& o = outcomes[k];
                const std::uint64_t i = at + k;
                out.outcome[i] = outcome_code(o.outcome);
                out.stop[i] = static_cast<std::uint8_t>(o.stop);
                out.final_balance[i] = o.final_balance;
                out.spins[i] = o.spins;
                out.max_drawdown[i] = o.max_drawdown;
                out.staked[i] = o.staked;
            }
            work.add_done(static_cast<double>(n));
        }
    });
}

Replay replay_session(const Setting& setting, const std::vector<int>& numbers, BackgroundWork& work) {
    Replay replay{};
    work.run(1, [&](unsigned) {
        NativeClock clock;
        NativeTable<RecordedWheel> table(RecordedWheel(numbers), setting.table_max, work);
        NativeRecord record(&replay.stakes, &replay.balances);
        NativeSession<RecordedWheel> session(NativeMoney{}, table, clock, record,
                                             session_settings<RecordedWheel>(setting));
        try {
            replay.stop = session.play();
            replay.outcome = record.outcome();
        } catch (const SpinsRanOut&) {
            replay.outcome = nullptr;
        }
        replay.final_balance = session.balance();
        replay.spins = session.spins();
        replay.max_drawdown = record.max_drawdown();
        replay.next_stake = session.next_stake();
        // Numbers that ran out as the next window opened leave the last spin's balance unrecorded.
        if (replay.balances.size() < static_cast<std::size_t>(replay.spins)) replay.balances.push_back(replay.final_balance);
    });
    return replay;
}

}  // namespace varnel::analysis
