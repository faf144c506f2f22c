/*
 * Keeps stored project records current by turning folder events into delayed inspections. handle()
 * looks up an event's watch id in targets and marks the projects or the structure it serves as
 * pending; maybeStartRound() hands the due ones to a round thread that calls RefreshChanged, and
 * finishRound() takes the result back and fits the watches to the new project set. The reader
 * thread owns the watch tables and pending marks, so they need no lock; mu guards what the public
 * calls read. Start() fills the tables before that thread exists.
 */
#include "watch/live_catalogue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/path.h"
#include "platform/fs.h"
#include "platform/watch.h"
#include "storage/catalogue.h"
#include "watch/watch_plan.h"

namespace orvane::watch {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the reader looks whether a rescan (or another program) changed which
// projects the catalogue holds.
constexpr milliseconds kStoreCheckPeriod{2000};
// How long an update that failed waits before it is tried again.
constexpr milliseconds kRetryDelay{5000};
// The longest the reader sleeps when nothing is due.
constexpr milliseconds kLongestSleep{1000};

// One project (or the structure) waiting for its inspection.
struct Pending {
  // Set by the first change and not moved by later ones, so longest_wait counted from here bounds
  // the delay.
  Clock::time_point first;
  // Moves with each further change, which restarts the quiet period.
  Clock::time_point last;
};

// Who a platform watch serves: projects (a folder may lie in two, when one project
// holds another in its working tree) and the structure of the roots.
struct Owner {
  std::string project;
  std::string rel;  // the watched folder relative to the project folder
};
// One platform watch, kept as long as structure is set or owners has an entry; release() ends it
// when both are gone.
struct Target {
  std::string dir;
  bool structure = false;
  std::vector<Owner> owners;
};

struct Watched {
  Coverage coverage = Coverage::Full;
  std::string reason;
  // The claims to give back in unwatchProject(); empty when the project is on the timer.
  std::vector<int64_t> ids;
};

}  // namespace

std::string_view CoverageLabel(Coverage coverage) {
  switch (coverage) {
    case Coverage::Full:
      return "vollständig";
    case Coverage::Partial:
      return "teilweise";
    case Coverage::Timer:
      return "Zeitgeber";
  }
  return "";
}

struct LiveCatalogue::State {
  app::Service service;
  storage::Store store;
  config::Config cfg;
  LiveOptions options;
  FolderRules rules;
  std::unique_ptr<platform::DirWatcher> watcher;
  Context ctx = Context::Background().WithCancel();
  bool subtree = false;
  size_t budget = 0;  // 0: no limit

  // Owned by the reader thread.
  std::unordered_map<int64_t, Target> targets;
  // Ordered by path: checkStore() relies on that for its comparison, and publish() for the order
  // of the report.
  std::map<std::string, Watched> projects;
  // Folder to watch id. A folder whose watch failed is absent, so the next syncStructure() tries
  // it again.
  std::unordered_map<std::string, int64_t> structure;
  // Equals targets.size(): it rises when addWatch() inserts a target and falls when release() or
  // forgetWatch() erases one.
  size_t used = 0;
  std::unordered_map<std::string, Pending> pending;
  std::optional<Pending> structure_pending;
  Clock::time_point next_timer;
  Clock::time_point next_store_check;
  // The snapshot checkStore() last looked at; meeting the same pointer again means there is
  // nothing to compare.
  std::shared_ptr<const storage::Catalogue> seen_catalogue;
  bool round_running = false;
  bool round_structure = false;
  std::vector<std::string> round_paths;
  std::thread round_thread;
  std::optional<Result<app::LiveUpdate>> round_result;  // written before round_done
  std::atomic<bool> round_done{false};

  std::atomic<bool> stopping{false};
  std::thread reader;

  mutable std::mutex mu;
  WatchReport report;    // guarded by mu
  bool idle = true;      // guarded by mu
  uint64_t version = 0;  // guarded by mu

  State(app::Service s, storage::Store st, config::Config c, LiveOptions o)
      : service(std::move(s)), store(std::move(st)), cfg(std::move(c)), options(std::move(o)) {}

  size_t remaining() const {
    if (budget == 0) return std::numeric_limits<size_t>::max();
    // The comparison comes first because the subtraction is unsigned and would wrap if used were
    // ever above budget.
    return used >= budget ? 0 : budget - used;
  }

  // Adds a platform watch for dir on behalf of owner (nullptr: the structure).
  Result<int64_t> addWatch(const std::string& dir, const Owner* owner) {
    if (budget != 0 && used >= budget) {
      // Callers tell a spent budget from a folder that cannot be watched by the TooLarge kind, and
      // stop instead of trying further folders.
      return Fail(Error("watch " + dir + ": watch budget used up", ErrorKind::TooLarge));
    }
    const int64_t id = TRY(watcher->Add(dir));
    // The watcher may answer with an id that is already known, as when a structure folder is also
    // a project folder. That target then gains another claim, and used stays as it is.
    auto [it, inserted] = targets.try_emplace(id);
    if (inserted) {
      it->second.dir = dir;
      ++used;
    }
    if (owner == nullptr) {
      it->second.structure = true;
    } else {
      it->second.owners.push_back(*owner);
    }
    return id;
  }

  // Drops owner's claim (or the structure's) on a watch, ending it when nobody is left.
  void release(int64_t id, const std::string* project) {
    auto it = targets.find(id);
    // An id that was already dropped is ignored, so releasing a list of ids needs no check
    // beforehand.
    if (it == targets.end()) return;
    Target& t = it->second;
    if (project == nullptr) {
      t.structure = false;
    } else {
      std::erase_if(t.owners, [&](const Owner& o) { return o.project == *project; });
    }
    if (!t.structure && t.owners.empty()) {
      watcher->Remove(id);
      targets.erase(it);
      --used;
    }
  }

  // Watches a folder tree of a project that appeared after its watch began (Linux).
  void addTree(const std::string& project, const std::string& dir, const std::string& rel) {
    auto p = projects.find(project);
    if (p == projects.end() || p->second.coverage == Coverage::Timer) return;
    std::vector<std::pair<std::string, std::string>> queue{{dir, rel}};
    for (size_t i = 0; i < queue.size(); ++i) {
      // Copies, not references: emplace_back below may reallocate the queue while abs and r are
      // still in use.
      auto [abs, r] = queue[i];
      Owner owner{project, r};
      auto id = addWatch(abs, &owner);
      if (!id) {
        if (id.error().Is(ErrorKind::TooLarge)) {
          p->second.coverage = Coverage::Partial;
          p->second.reason = "Beobachtungsbudget aufgebraucht: neue Ordner werden per Zeitgeber geprüft";
          return;
        }
        continue;  // gone again already
      }
      p->second.ids.push_back(*id);
      // Listed only after the watch is in place. A subfolder made before the watch shows up in
      // this listing, and one made after it raises an event, so neither slips through between the
      // two steps.
      auto entries = fs::ListDir(abs);
      if (!entries) continue;
      for (const fs::DirEntry& e : *entries) {
        if (e.type != fs::EntryType::Directory) continue;
        std::string child = JoinRelative(r, e.name);
        if (!LeftOutFolder(child, rules)) queue.emplace_back(path::Join(abs, e.name), std::move(child));
      }
    }
  }

  void watchProject(const std::string& path) {
    Watched w;
    // One watch covers the whole tree here, so no folders are listed and the outcome depends on a
    // single addWatch().
    if (subtree) {
      Owner owner{path, ""};
      auto id = addWatch(path, &owner);
      if (!id) {
        w.coverage = Coverage::Timer;
        w.reason = "Ordner lässt sich nicht beobachten: " + id.error().Message();
      } else {
        w.ids.push_back(*id);
        // In a linked worktree or a submodule, .git is a file that points elsewhere, so commits
        // may change nothing under this folder. Partial coverage puts the project on the timer as
        // well.
        if (auto git = fs::Lstat(path::Join(path, ".git")); git && !git->is_dir) {
          w.coverage = Coverage::Partial;
          w.reason = "Git-Daten liegen außerhalb des Projektordners";
        }
      }
      projects[path] = std::move(w);
      return;
    }
    const size_t free = remaining();
    ProjectFolders folders = ListProjectFolders(path, rules, free);
    // The core folders are watched together or not at all. With 5 watches free and 7 core folders,
    // the project goes to the timer and leaves the 5 to others.
    if (folders.core.size() > free) {
      w.coverage = Coverage::Timer;
      w.reason = "Beobachtungsbudget aufgebraucht (" + std::to_string(budget) + " Ordner)";
      projects[path] = std::move(w);
      return;
    }
    for (size_t i = 0; i < folders.core.size(); ++i) {
      Owner owner{path, folders.core_rel[i]};
      auto id = addWatch(folders.core[i], &owner);
      if (id) {
        w.ids.push_back(*id);
        continue;
      }
      // The first core folder or a spent budget decides for the whole project; another core folder
      // that fails for a different reason is passed over.
      if (i == 0 || id.error().Is(ErrorKind::TooLarge)) {
        // Gives the watches taken so far back to the budget. This works before the project is in
        // projects, because release() looks only at targets.
        for (int64_t done : w.ids) release(done, &path);
        w.ids.clear();
        w.coverage = Coverage::Timer;
        w.reason = id.error().Is(ErrorKind::TooLarge)
                       ? "Beobachtungsbudget aufgebraucht (" + std::to_string(budget) + " Ordner)"
                       : "Ordner lässt sich nicht beobachten: " + id.error().Message();
        projects[path] = std::move(w);
        return;
      }
    }
    size_t tree_watched = 0;
    // The listing may itself have been cut short at the free budget, which counts as running out
    // even if each listed folder gets its watch.
    bool out_of_budget = folders.cut;
    for (size_t i = 0; i < folders.tree.size(); ++i) {
      Owner owner{path, folders.tree_rel[i]};
      auto id = addWatch(folders.tree[i], &owner);
      if (id) {
        w.ids.push_back(*id);
        ++tree_watched;
      } else if (id.error().Is(ErrorKind::TooLarge)) {
        out_of_budget = true;
        break;
      }
    }
    if (out_of_budget) {
      w.coverage = Coverage::Partial;
      w.reason = "mehr Ordner im Arbeitsverzeichnis, als das Beobachtungsbudget erlaubt (" +
                 std::to_string(tree_watched) + " beobachtet); Änderungen darin per Zeitgeber";
    } else if (folders.git_elsewhere) {
      w.coverage = Coverage::Partial;
      w.reason = "Git-Daten liegen außerhalb des Projektordners; per Zeitgeber";
    }
    projects[path] = std::move(w);
  }

  void unwatchProject(const std::string& path) {
    auto it = projects.find(path);
    if (it == projects.end()) return;
    for (int64_t id : it->second.ids) release(id, &path);
    projects.erase(it);
    // Without this, a project that is no longer wanted could still be handed to the next round.
    pending.erase(path);
  }

  void syncStructure() {
    std::vector<std::string> want = StructureFolders(cfg);
    // A set for the lookups, while want keeps the order in which new folders claim their watches.
    std::unordered_set<std::string> wanted(want.begin(), want.end());
    for (auto it = structure.begin(); it != structure.end();) {
      if (wanted.contains(it->first)) {
        ++it;
        continue;
      }
      release(it->second, nullptr);
      it = structure.erase(it);
    }
    bool added = false;
    for (const std::string& dir : want) {
      if (structure.contains(dir)) continue;
      if (auto id = addWatch(dir, nullptr)) {
        structure.emplace(dir, *id);
        added = true;
      }
    }
    // A project may have formed in a new folder before its watch began: look once more.
    if (added && !structure_pending) markStructure();
  }

  // Watches the projects in paths and ends the watches of the others. A project that
  // joins after the start was inspected before its watch began, and may have changed in
  // between (a clone still checking out, say): it is looked at once more, with its
  // watch in place.
  void syncProjects(const std::vector<std::string>& paths, bool look_again_at_new = true) {
    // The set drops duplicates and fixes the order: when the budget is short, projects earlier by
    // path get their watches first.
    std::set<std::string> want(paths.begin(), paths.end());
    // Collected first, because unwatchProject() erases from the map this loop walks.
    std::vector<std::string> gone;
    for (const auto& [path, w] : projects) {
      if (!want.contains(path)) gone.push_back(path);
    }
    for (const std::string& path : gone) unwatchProject(path);
    for (const std::string& path : want) {
      if (projects.contains(path)) continue;
      watchProject(path);
      if (look_again_at_new) markProject(path);
    }
  }

  void markProject(const std::string& path) {
    const auto now = Clock::now();
    // A project already waiting keeps its first time and moves only last. With a quiet time of 400
    // ms and a longest wait of 5000 ms, a change every 100 ms keeps pushing the quiet deadline
    // ahead, and the inspection falls due 5000 ms after the first change.
    auto [it, inserted] = pending.try_emplace(path, Pending{now, now});
    if (!inserted) it->second.last = now;
  }
  void markStructure() {
    const auto now = Clock::now();
    if (structure_pending) {
      structure_pending->last = now;
    } else {
      structure_pending = Pending{now, now};
    }
  }
  void markEverything() {
    for (const auto& [path, w] : projects) markProject(path);
    markStructure();
  }

  void forgetWatch(int64_t id) {
    auto it = targets.find(id);
    if (it == targets.end()) return;
    for (const Owner& o : it->second.owners) {
      // The platform has already ended this watch, so its id is struck from the tables without a
      // call to Remove().
      if (auto p = projects.find(o.project); p != projects.end()) std::erase(p->second.ids, id);
    }
    // With its entry gone, the folder can be watched again by syncStructure() if it comes back.
    if (it->second.structure) structure.erase(it->second.dir);
    targets.erase(it);
    --used;
  }

  void handle(const platform::WatchEvent& ev) {
    if (ev.watch < 0) {
      markEverything();  // changes were lost
      return;
    }
    auto it = targets.find(ev.watch);
    if (it == targets.end()) return;
    const Target& t = it->second;
    // A subtree watch also reports deeper names such as a/b; for the structure only direct
    // children count, or the folder's own end.
    if (t.structure && (ev.gone || ev.name.find('/') == std::string::npos)) markStructure();
    for (const Owner& o : t.owners) {
      const std::string rel = JoinRelative(o.rel, ev.name);
      // Stands before the ignore check, so the loss of a project folder leads to a scan of the
      // roots whatever the rules leave out.
      if (ev.gone && o.rel.empty()) markStructure();  // the project folder itself went
      if (IgnoredChange(rel, rules)) continue;
      markProject(o.project);
    }
    if (ev.gone) {
      forgetWatch(ev.watch);
      return;
    }
    // Without subtree watches a new folder is not covered by its parent's watch, so it needs its
    // own, as do the folders already inside it.
    if (!subtree && ev.is_dir) {
      // Copies: addTree changes the targets.
      const std::vector<Owner> owners = t.owners;
      const std::string dir = t.dir;
      for (const Owner& o : owners) {
        const std::string rel = JoinRelative(o.rel, ev.name);
        if (!LeftOutFolder(rel, rules)) addTree(o.project, path::Join(dir, ev.name), rel);
      }
    }
  }

  bool due(const Pending& p, Clock::time_point now) const {
    return now - p.last >= options.quiet || now - p.first >= options.longest_wait;
  }

  Clock::time_point nextDue() const {
    // Must agree with due(): an earlier time would wake the reader for nothing, a later one would
    // delay the round. With nothing pending it stays at the maximum and leaves the sleep to the
    // other limits.
    Clock::time_point next = Clock::time_point::max();
    auto consider = [&](const Pending& p) {
      next = std::min({next, p.last + options.quiet, p.first + options.longest_wait});
    };
    for (const auto& [path, p] : pending) consider(p);
    if (structure_pending) consider(*structure_pending);
    return next;
  }

  void maybeStartRound() {
    const auto now = Clock::now();
    std::vector<std::string> paths;
    for (auto it = pending.begin(); it != pending.end();) {
      if (due(it->second, now)) {
        paths.push_back(it->first);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    bool with_structure = structure_pending && due(*structure_pending, now);
    if (with_structure) structure_pending.reset();
    if (paths.empty() && !with_structure) return;
    // Every update scans the roots, so one that is due anyway covers the structure.
    if (structure_pending && !with_structure) {
      structure_pending.reset();
      with_structure = true;
    }
    round_running = true;
    round_structure = with_structure;
    // A copy kept for a retry, since the thread takes over paths itself. It has to be made before
    // the move below.
    round_paths = paths;
    // Cleared before the thread starts, or the flag of the previous round could pass for this
    // one's.
    round_done = false;
    // The thread leaves the watch tables alone and hands its outcome over through round_result, so
    // the reader can go on handling events meanwhile.
    round_thread = std::thread([this, paths = std::move(paths)] {
      Result<app::LiveUpdate> result = service.RefreshChanged(ctx, paths);
      if (result && result->stored) {
        {
          // Raised before on_update runs, so whoever is told of the update already finds the new
          // number in Version().
          std::lock_guard lock(mu);
          ++version;
        }
        if (options.on_update) options.on_update(*result);
      }
      round_result = std::move(result);
      // Set after the result is in place, as the reader takes the result once it sees the flag;
      // Wake() then ends its sleep.
      round_done = true;
      watcher->Wake();
    });
  }

  void finishRound() {
    // Joined before anything else: round_thread must not be joinable when the next round is
    // assigned to it, or the program terminates.
    round_thread.join();
    round_running = false;
    Result<app::LiveUpdate> result = std::move(*round_result);
    round_result.reset();
    if (!result) {
      if (stopping) return;
      std::fprintf(stderr, "orvane: live update skipped: %s\n", result.error().Message().c_str());
      // Try again later: the paths stay due after the delay.
      const auto later = Clock::now() + kRetryDelay - options.quiet;
      // With a quiet time of 400 ms, later lies 4600 ms ahead and the path falls due after 5000
      // ms. A project that changed again during the round keeps its own mark and so its earlier
      // turn.
      for (const std::string& p : round_paths) pending.try_emplace(p, Pending{later, later});
      if (round_structure && !structure_pending) structure_pending = Pending{later, later};
      return;
    }
    {
      std::lock_guard lock(mu);
      report.updates++;
      report.inspections += result->inspected.size();
    }
    const bool set_changed = !result->removed.empty() || result->paths.size() != projects.size();
    // The paths are taken as the complete set: projects missing from them lose their watches, new
    // ones gain them.
    syncProjects(result->paths);
    if (round_structure || set_changed) syncStructure();
  }

  void checkStore() {
    auto catalogue = store.SharedCatalogue(ctx);
    if (!catalogue || *catalogue == seen_catalogue) return;
    seen_catalogue = *catalogue;
    std::vector<std::string> paths;
    for (const project::Project& p : (*catalogue)->projects) paths.push_back(p.Path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Both sides are sorted and free of duplicates, so equal sizes and equal entries position by
    // position mean the same set. The size check also keeps the index below in range.
    bool same = paths.size() == projects.size();
    if (same) {
      size_t i = 0;
      for (const auto& [path, w] : projects) same = same && paths[i++] == path;
    }
    if (same) return;
    syncProjects(paths);
    syncStructure();
  }

  void publish() {
    std::lock_guard lock(mu);
    report.running = !stopping;
    report.budget = budget;
    report.used = used;
    report.structure_folders = structure.size();
    report.projects.clear();
    report.projects.reserve(projects.size());
    for (const auto& [path, w] : projects) {
      report.projects.push_back(ProjectCoverage{path, w.coverage, w.reason, w.ids.size()});
    }
    // Taken at the end of a pass, so a mark that went straight into a round in the same pass still
    // shows as work through round_running.
    idle = !round_running && pending.empty() && !structure_pending;
  }

  void run() {
    while (!stopping) {
      const auto now = Clock::now();
      Clock::time_point wake = std::min({now + kLongestSleep, next_timer, next_store_check});
      // Due times matter only while no round runs, since a running one holds back the next; its
      // thread calls Wake() when it is done.
      if (!round_running) wake = std::min(wake, nextDue());
      const auto timeout =
          std::chrono::duration_cast<milliseconds>(std::max(wake - now, Clock::duration::zero()));
      auto events = watcher->Wait(timeout);
      if (!events) {
        std::fprintf(stderr, "orvane: %s\n", events.error().Message().c_str());
        // Keeps an error that persists from turning the loop into a busy one.
        std::this_thread::sleep_for(kLongestSleep);
        continue;
      }
      for (const platform::WatchEvent& ev : *events) handle(ev);
      if (stopping) break;
      if (round_running && round_done) finishRound();
      // Tested again after finishRound(), so waiting changes can start their round in the same
      // pass.
      if (!round_running) {
        const auto after = Clock::now();
        if (after >= next_timer) {
          for (const auto& [path, w] : projects) {
            if (w.coverage != Coverage::Full)
              pending.try_emplace(path, Pending{after - options.quiet, after - options.quiet});
          }
          next_timer = after + options.timer_period;
        }
        if (after >= next_store_check) {
          checkStore();
          next_store_check = after + kStoreCheckPeriod;
        }
        maybeStartRound();
      }
      publish();
    }
    // A round still running uses this State, so the reader does not end before it.
    if (round_thread.joinable()) round_thread.join();
  }
};

LiveCatalogue::LiveCatalogue(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<LiveCatalogue>> LiveCatalogue::Start(app::Service service, storage::Store store,
                                                            const config::Config& cfg, LiveOptions options) {
  auto state = std::make_shared<State>(std::move(service), std::move(store), cfg, std::move(options));
  state->rules = RulesFromConfig(cfg);
  state->watcher = TRY(platform::DirWatcher::Open());
  state->subtree = platform::DirWatcher::SubtreeWatches();
  if (!state->subtree) {
    // Half of a system limit of 8192 gives 4096. The lower bound of 1 matters because a budget of
    // 0 would mean no limit.
    state->budget = state->options.watch_budget != 0
                        ? state->options.watch_budget
                        : std::max<size_t>(platform::DirWatcher::SystemWatchLimit() / 2, 1);
  }
  auto catalogue = TRY(state->store.SharedCatalogue(state->ctx));
  state->seen_catalogue = catalogue;
  std::vector<std::string> paths;
  for (const project::Project& p : catalogue->projects) paths.push_back(p.Path);
  // Before the projects, so that the structure folders have first claim on the budget.
  state->syncStructure();
  state->structure_pending.reset();  // nothing has changed yet
  state->syncProjects(paths, /*look_again_at_new=*/false);
  const auto now = Clock::now();
  state->next_timer = now + state->options.timer_period;
  state->next_store_check = now + kStoreCheckPeriod;
  // Done before the reader starts, so Report() is already filled when Start() returns.
  state->publish();
  State* raw = state.get();
  state->reader = std::thread([raw] { raw->run(); });
  return std::unique_ptr<LiveCatalogue>(new LiveCatalogue(std::move(state)));
}

LiveCatalogue::~LiveCatalogue() {
  // Set before the wake-up, so the reader sees it as soon as its wait ends. Cancelling the context
  // in between tells a running update to stop, and the reader joins that round before it ends.
  state_->stopping = true;
  state_->ctx.Cancel();
  state_->watcher->Wake();
  if (state_->reader.joinable()) state_->reader.join();
}

WatchReport LiveCatalogue::Report() const {
  std::lock_guard lock(state_->mu);
  return state_->report;
}

bool LiveCatalogue::Idle() const {
  std::lock_guard lock(state_->mu);
  return state_->idle;
}

uint64_t LiveCatalogue::Version() const {
  std::lock_guard lock(state_->mu);
  return state_->version;
}

}  // namespace orvane::watch
