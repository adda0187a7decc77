// Fetch, verify and land an announced file (landing.h).
#include "landing.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "checksum.h"
#include "datamart.h"
#include "runtime/channels.h"
#include "temporary_file.h"

namespace listener {

std::vector<landing_target> targets_needing(const std::vector<landing_target>& targets,
                                            const announcement& a) {
  std::vector<landing_target> needed;
  for (const landing_target& t : targets) {
    if (a.method != checksum_method::none && rt::file_exists(t.file)) {
      auto digest = file_digest(t.file, a.method);
      if (digest && *digest == a.digest) continue;
    }
    needed.push_back(t);
  }
  return needed;
}

namespace {

// The body as it arrives: the file's own check (a station's download or the
// station list), its checksum and its length, and a temporary per target.
struct arriving_body {
  arriving_body(const announced_file& f, const announcement& a) : announced(a) {
    if (f.station_list) list.emplace();
    else check.emplace(f.station);
    if (a.method != checksum_method::none) sum.emplace(a.method);
  }
  const announcement& announced;
  std::optional<fetch::body_check> check;
  std::optional<fetch::station_list_reader> list;
  std::optional<checksum> sum;
  std::vector<std::unique_ptr<fetch::temporary_file>> files;
  std::uint64_t length = 0;
  std::string error;  // a temporary that could not be written

  bool take(std::string_view piece) {
    if (check && !check->take(piece)) return false;
    if (list) list->take(piece);
    if (sum) sum->take(piece);
    length += piece.size();
    for (auto& t : files) {
      if (std::fwrite(piece.data(), 1, piece.size(), t->file()) != piece.size()) {
        error = "cannot write " + t->name() + ": " + std::strerror(errno);
        return false;
      }
    }
    return true;
  }
  // The refusal of a whole body, or empty when it is the announced file.
  std::string verify() {
    if (check && !check->finish()) return "refused: " + check->refusal();
    if (list && !list->finish().valid) return "refused: not a station list";
    if (announced.size && *announced.size != length)
      return "refused: " + std::to_string(length) + " bytes, not the announced " +
             std::to_string(*announced.size);
    if (sum && sum->finish() != announced.digest)
      return "refused: the " + std::string(method_name(announced.method)) +
             " checksum is not the announced one";
    return {};
  }
};

landing ended(landing_end end, std::string words, std::uint64_t bytes = 0) {
  landing l;
  l.end = end;
  l.words = std::move(words);
  l.bytes = bytes;
  return l;
}

// The ending of a transfer that brought no 200 answer whole.
landing unanswered(const fetch::transfer_result& r, const arriving_body& body) {
  using fetch::transfer_error;
  switch (r.error) {
    case transfer_error::none:
      if (r.status == 404 || r.status == 410)
        return ended(landing_end::not_found, "not on the source (HTTP " + std::to_string(r.status) + ")");
      return ended(landing_end::failed, "HTTP " + std::to_string(r.status));
    case transfer_error::stopped:
      return ended(landing_end::stopped, "stopped");
    case transfer_error::sink_refused:
      if (!body.error.empty()) return ended(landing_end::failed, body.error);
      return ended(landing_end::refused,
                    "refused: " + (body.check ? body.check->refusal() : std::string("body")), r.bytes);
    case transfer_error::certificate:
      return ended(landing_end::failed, "certificate refused: " + r.message);
    case transfer_error::body_too_large:
      return ended(landing_end::refused, "refused: body too large", r.bytes);
    default:
      return ended(landing_end::failed, "transfer failed: " + r.message);
  }
}

}  // namespace

landing fetch_and_land(fetch::transfer_session& session, const announced_file& f,
                       const announcement& a, const std::vector<landing_target>& targets) {
  arriving_body body(f, a);
  for (const landing_target& t : targets) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(t.file).parent_path(), ec);
    auto file = std::make_unique<fetch::temporary_file>();
    std::string error;
    if (!file->create(t.file, error)) return ended(landing_end::failed, error);
    body.files.push_back(std::move(file));
  }
  const fetch::transfer_result r =
      session.get(f.address, [&](std::string_view piece) { return body.take(piece); });
  if (r.error != fetch::transfer_error::none || r.status != 200) return unanswered(r, body);
  if (std::string refusal = body.verify(); !refusal.empty())
    return ended(landing_end::refused, refusal, body.length);
  landing l = ended(landing_end::landed, "landed", body.length);
  for (std::size_t k = 0; k < targets.size(); ++k) {
    std::string error;
    const bool replacing = rt::file_exists(targets[k].file);
    if (!body.files[k]->commit(targets[k].file, replacing, error))
      return ended(landing_end::failed, error, body.length);
    l.written.push_back(targets[k].file);
  }
  return l;
}

}  // namespace listener
