// The backup's export and apply against the store work they stand on, in the same run.
//
// Builds a catalogue of PROJECTS projects (default 2,000, each with description, notes
// and labels), COLLECTIONS collections (default 50) sharing the projects as members,
// SNAPSHOTS snapshots (default 20) of 100 projects each, a few scanner rules and
// dependencies. Then times, in alternating rounds:
//   export   ExportBackup: every listing, and the document written;
//   list     reference: the same five listings from the store, nothing written;
//   plan     PlanImport of the exported document, what the preview page costs: decoded,
//            validated and every entry planned against one listing of the stored
//            projects, collections, rules and dependencies (reference: list);
//   apply    ApplyBackup of the exported document: decoded, planned and applied;
//   direct   reference: the same store calls made directly from the decoded records
//            (per project GetProject and SetProjectMetadata; per collection
//            CreateCollection, ListCollections, UpdateCollection and the member
//            assignments; the snapshots, rules and dependencies; the event), each
//            committing on its own as the import does;
// and prints the best and median milliseconds of each and the ratios export/list
// (target: at most 2), plan/list and apply/direct (target: at most 3).
//
//   orvane_backup_bench [--projects N] [--collections N] [--snapshots N] [--rounds R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/decode.h"
#include "backup/export.h"
#include "backup/import.h"
#include "base/context.h"
#include "project/model.h"
#include "series.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Context;
using orvane::project::Project;
using orvane::storage::Store;

const Context kCtx = Context::Background();

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

double TimeMs(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<Project> Catalogue(int count) {
  std::vector<Project> out;
  for (int i = 0; i < count; ++i) {
    Project p;
    p.Path = "/home/dev/src/group" + std::to_string(i % 40) + "/project-" + std::to_string(i);
    p.ID = "id" + std::to_string(1'000'000 + i);
    p.Name = "project-" + std::to_string(i);
    p.RootName = "src";
    p.PrimaryType = "go";
    p.State = "active";
    p.Markers = {".git", "go.mod", "README.md"};
    p.MiseTools = {"go 1.22.1"};
    p.Ports = {8080 + i % 10};
    p.TodoPath = p.Path + "/TODO.md";
    p.ReadmePath = p.Path + "/README.md";
    p.LastModified = orvane::Time::FromUnix(1'700'000'000 + i);
    p.LastScannedAt = orvane::Time::FromUnix(1'700'100'000);
    p.Git.IsRepo = true;
    p.Git.Branch = "main";
    p.Git.LastCommitHash = "0123456789abcdef0123456789abcdef01234567";
    p.Git.LastCommitSubject = "Fix <the> thing & more " + std::to_string(i);
    p.Git.LastCommitAt = orvane::Time::FromUnix(1'699'000'000 + i);
    out.push_back(std::move(p));
  }
  return out;
}

// The store calls the import makes, made directly from the decoded records.
void DirectCalls(const Store& store, const orvane::backup::internal::backupPayload& b) {
  for (const Project& p : b.Projects) {
    auto stored = store.GetProject(kCtx, p.ID);
    if (stored && stored->has_value()) {
      std::string labels;
      for (const std::string& l : p.Labels) labels += (labels.empty() ? "" : ",") + l;
      (void)store.SetProjectMetadata(kCtx, p.ID, p.Description, p.Notes, labels);
    }
  }
  for (const auto& c : b.Collections) {
    (void)store.CreateCollection(kCtx, c.Name);
    auto all = store.ListCollections(kCtx);
    if (!all) continue;
    for (const auto& stored : *all) {
      if (stored.Name != c.Name) continue;
      (void)store.UpdateCollection(kCtx, stored.ID, stored.Name, c.Color);
      for (const std::string& id : c.ProjectIDs) (void)store.AssignProjectCollection(kCtx, id, stored.ID);
      break;
    }
  }
  for (const auto& s : b.Snapshots) (void)store.CreateSnapshot(kCtx, s.Name, s.ProjectIDs);
  for (const auto& r : b.ScannerRules) (void)store.SetScannerRule(kCtx, r.Path, r.Kind);
  for (const auto& d : b.Dependencies) (void)store.SetDependency(kCtx, d.ProjectID, d.DependsOnProjectID);
  (void)store.AddEvent(kCtx, "info", "Orvane-Backup importiert");
}

}  // namespace

int main(int argc, char** argv) {
  int projects = 2000;
  int collections = 50;
  int snapshots = 20;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--projects") projects = value;
    if (flag == "--collections") collections = value;
    if (flag == "--snapshots") snapshots = value;
    if (flag == "--rounds") rounds = value;
  }

  orvane::testing::TempDir dir;
  auto opened = Store::Open(dir.Path("orvane.db"));
  Check(opened.has_value(), "open store");
  const Store store = *opened;
  const std::vector<Project> catalogue = Catalogue(projects);
  Check(store.UpsertProjects(kCtx, catalogue).has_value(), "upsert");
  for (int i = 0; i < projects; ++i) {
    Check(
        store
            .SetProjectMetadata(kCtx, catalogue[i].ID, "Ein Dienst für Übersichten Nr. " + std::to_string(i),
                                "Notizen\nmit zwei Zeilen", "backend, kunde-" + std::to_string(i % 17))
            .has_value(),
        "metadata");
  }
  for (int c = 0; c < collections; ++c)
    Check(store.CreateCollection(kCtx, "Mappe " + std::to_string(c)).has_value(), "collection");
  const auto stored_collections = store.ListCollections(kCtx).value();
  for (int i = 0; i < projects; ++i) {
    Check(store.AssignProjectCollection(kCtx, catalogue[i].ID, stored_collections[i % collections].ID)
              .has_value(),
          "assign");
  }
  for (int s = 0; s < snapshots; ++s) {
    std::vector<std::string> ids;
    for (int i = 0; i < 100 && i < projects; ++i) ids.push_back(catalogue[(s * 100 + i) % projects].ID);
    Check(store.CreateSnapshot(kCtx, "Snapshot " + std::to_string(s), ids).has_value(), "snapshot");
  }
  for (int r = 0; r < 5; ++r)
    Check(store.SetScannerRule(kCtx, "/home/dev/tmp" + std::to_string(r), "ignore").has_value(), "rule");
  for (int d = 0; d < 10; ++d)
    Check(store.SetDependency(kCtx, catalogue[d].ID, catalogue[d + 1].ID).has_value(), "dependency");

  const orvane::backup::ProjectLister lister = [&store](const Context& ctx) {
    return store.ListProjects(ctx);
  };
  std::string document = orvane::backup::ExportBackup(kCtx, lister, store).value();
  const auto decoded = orvane::backup::internal::decodeBackup(document);
  Check(decoded.has_value(), "decode");
  std::printf("%d projects, %d collections, %d snapshots; document %.1f KiB; %d rounds\n", projects,
              collections, snapshots, static_cast<double>(document.size()) / 1024.0, rounds);

  Series export_ms{"export", {}}, list_ms{"list", {}}, plan_ms{"plan", {}}, apply_ms{"apply", {}},
      direct_ms{"direct", {}};
  for (int round = 0; round < rounds; ++round) {
    list_ms.ms.push_back(TimeMs([&] {
      Check(lister(kCtx).has_value() && store.ListCollections(kCtx).has_value() &&
                store.ListSnapshots(kCtx).has_value() && store.ListScannerRules(kCtx).has_value() &&
                store.ListDependencies(kCtx).has_value(),
            "listings");
    }));
    export_ms.ms.push_back(
        TimeMs([&] { Check(orvane::backup::ExportBackup(kCtx, lister, store).has_value(), "export"); }));
    plan_ms.ms.push_back(TimeMs([&] {
      Check(orvane::backup::PlanImport(kCtx, store, document, {"/home/dev"}).has_value(), "plan");
    }));
    direct_ms.ms.push_back(TimeMs([&] { DirectCalls(store, *decoded); }));
    apply_ms.ms.push_back(TimeMs([&] {
      auto outcome = orvane::backup::ApplyBackup(kCtx, store, document);
      Check(outcome.has_value() && outcome->FailedSteps == 0, "apply");
    }));
    std::printf("round %d: export %.1f / list %.1f ms = %.2f; apply %.1f / direct %.1f ms = %.2f\n",
                round + 1, export_ms.ms.back(), list_ms.ms.back(), export_ms.ms.back() / list_ms.ms.back(),
                apply_ms.ms.back(), direct_ms.ms.back(), apply_ms.ms.back() / direct_ms.ms.back());
  }
  for (const Series* s : {&export_ms, &list_ms, &plan_ms, &apply_ms, &direct_ms}) {
    std::printf("  %-8s best %8.1f ms   median %8.1f ms\n", s->name, s->Best(), s->Median());
  }
  std::printf("ratio export/list:   best %.3f, median %.3f (target <= 2)\n",
              export_ms.Best() / list_ms.Best(), export_ms.Median() / list_ms.Median());
  std::printf("ratio plan/list:     best %.3f, median %.3f\n", plan_ms.Best() / list_ms.Best(),
              plan_ms.Median() / list_ms.Median());
  std::printf("ratio apply/direct:  best %.3f, median %.3f (target <= 3)\n",
              apply_ms.Best() / direct_ms.Best(), apply_ms.Median() / direct_ms.Median());
  return 0;
}
