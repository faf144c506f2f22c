/*
 * Implements both path rule sets as one constexpr struct whose methods branch on a flag, with thin
 * namespace wrappers around its two instances. Clean does the central work: it splits off the
 * volume, rebuilds the rest element by element and puts the volume back. Join and Dir pass their
 * text through it, while IsAbs and Base only inspect or slice the input. VolumeNameLen decides
 * where the volume ends for all of them, so a change there reaches every Windows result.
 */
#include "base/path.h"

#include <string>

namespace orvane::path {

namespace {

// The two rule sets differ only in what counts as a separator, what is written, and
// whether a volume name may lead the path.
struct Rules {
  char separator;
  bool windows;

  bool IsSeparator(char c) const { return c == '/' || (windows && c == '\\'); }

  // Returns 2 for a drive letter, the full length of host and share for a UNC name, and 0
  // otherwise. For "\\host\share\x" the scan finds the separator at 6, the share starts at 7 and
  // ends at 12, so the result is 12.
  size_t VolumeNameLen(std::string_view p) const {
    if (!windows || p.size() < 2) return 0;
    char c = p[0];
    if (p[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 2;
    // UNC: \\host\share
    size_t l = p.size();
    if (l >= 5 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]) && p[2] != '.') {
      // Stopping before l - 1 keeps p[n] in range after the ++n below.
      for (size_t n = 3; n < l - 1; ++n) {
        if (IsSeparator(p[n])) {
          ++n;
          if (!IsSeparator(p[n])) {
            if (p[n] == '.') break;
            for (; n < l; ++n) {
              if (IsSeparator(p[n])) break;
            }
            return n;
          }
          break;
        }
      }
    }
    return 0;
  }

  std::string FromSlash(std::string s) const {
    if (windows) {
      for (char& c : s) {
        if (c == '/') c = '\\';
      }
    }
    return s;
  }

  std::string Clean(std::string_view original) const {
    size_t vol_len = VolumeNameLen(original);
    std::string_view p = original.substr(vol_len);
    if (p.empty()) {
      if (vol_len > 1 && IsSeparator(original[0]) && IsSeparator(original[1])) {
        return FromSlash(std::string(original));  // a bare UNC share
      }
      // An empty path gives ".", and a bare drive "C:" gives "C:.", the current directory on that
      // drive.
      return FromSlash(std::string(original) + ".");
    }
    bool rooted = IsSeparator(p[0]);
    size_t n = p.size();
    std::string out;
    out.reserve(n);
    // r reads from p. dotdot is the length of out that a ".." may not cut into: the root
    // separator, or the leading ".." elements already kept.
    size_t r = 0, dotdot = 0;
    if (rooted) {
      out.push_back(separator);
      r = dotdot = 1;
    }
    while (r < n) {
      if (IsSeparator(p[r])) {
        ++r;
      } else if (p[r] == '.' && (r + 1 == n || IsSeparator(p[r + 1]))) {
        ++r;
      } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || IsSeparator(p[r + 2]))) {
        // A lone '.' at the end was taken by the branch before, so the test of p[r + 1] stayed in
        // bounds.
        r += 2;
        // For "a/b/.." out is "a/b"; w moves back from 2 to the separator at 1, and the resize
        // leaves "a". With nothing left to drop, a rooted path ignores the ".." and a relative one
        // keeps it.
        if (out.size() > dotdot) {
          // Drop the last element written.
          size_t w = out.size() - 1;
          while (w > dotdot && !IsSeparator(out[w])) --w;
          out.resize(w);
        } else if (!rooted) {
          if (!out.empty()) out.push_back(separator);
          out += "..";
          dotdot = out.size();
        }
      } else {
        // A rooted out already starts with a separator, so its first element needs none.
        if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(separator);
        for (; r < n && !IsSeparator(p[r]); ++r) out.push_back(p[r]);
      }
    }
    if (out.empty()) out.push_back('.');
    // A relative path whose first element became a drive ("a/../c:" gives "c:") would
    // read as that drive's path from here on; ".\" keeps it relative, and cleaning the
    // result again gives it unchanged.
    if (vol_len == 0 && VolumeNameLen(out) > 0) out.insert(0, std::string{'.', separator});
    return FromSlash(std::string(original.substr(0, vol_len)) + out);
  }

  std::string Join(std::initializer_list<std::string_view> elems) const {
    std::string joined;
    bool any = false;
    for (std::string_view e : elems) {
      if (e.empty()) continue;
      if (any) joined.push_back(separator);
      joined.append(e);
      any = true;
    }
    // Without this, Clean would turn the empty text into ".".
    if (!any) return "";
    return Clean(joined);
  }

  bool IsAbs(std::string_view p) const {
    if (!windows) return !p.empty() && p[0] == '/';
    size_t l = VolumeNameLen(p);
    if (l == 0) return false;
    // A nonzero volume length guarantees two characters. A UNC path is absolute even when nothing
    // follows the share.
    if (IsSeparator(p[0]) && IsSeparator(p[1])) return true;  // UNC
    p.remove_prefix(l);
    return !p.empty() && IsSeparator(p[0]);
  }

  std::string Dir(std::string_view p) const {
    size_t vol_len = VolumeNameLen(p);
    std::string_view vol = p.substr(0, vol_len);
    size_t i = p.size();
    while (i > vol_len && !IsSeparator(p[i - 1])) --i;
    // The slice keeps its last separator, so "/config.yaml" cleans "/" and not an empty text,
    // which would give ".".
    std::string dir = Clean(p.substr(vol_len, i - vol_len));
    // A volume longer than 2 is a UNC share, which stands alone without the "." that a drive gets.
    if (dir == "." && vol_len > 2) return std::string(vol);
    return std::string(vol) + dir;
  }

  std::string Base(std::string_view p) const {
    if (p.empty()) return ".";
    while (!p.empty() && IsSeparator(p.back())) p.remove_suffix(1);
    // Trailing separators go first, so "C:\" shrinks to "C:", loses its volume and ends up empty,
    // which yields the separator.
    p.remove_prefix(VolumeNameLen(p));
    size_t i = p.size();
    while (i > 0 && !IsSeparator(p[i - 1])) --i;
    p.remove_prefix(i);
    if (p.empty()) return std::string(1, separator);
    return std::string(p);
  }
};

constexpr Rules kPosix{'/', false};
constexpr Rules kWindows{'\\', true};

}  // namespace

namespace posix {
std::string Clean(std::string_view p) { return kPosix.Clean(p); }
std::string Join(std::initializer_list<std::string_view> elems) { return kPosix.Join(elems); }
bool IsAbs(std::string_view p) { return kPosix.IsAbs(p); }
std::string Dir(std::string_view p) { return kPosix.Dir(p); }
std::string Base(std::string_view p) { return kPosix.Base(p); }
}  // namespace posix

namespace windows {
std::string Clean(std::string_view p) { return kWindows.Clean(p); }
std::string Join(std::initializer_list<std::string_view> elems) { return kWindows.Join(elems); }
bool IsAbs(std::string_view p) { return kWindows.IsAbs(p); }
std::string Dir(std::string_view p) { return kWindows.Dir(p); }
std::string Base(std::string_view p) { return kWindows.Base(p); }
size_t VolumeNameLen(std::string_view p) { return kWindows.VolumeNameLen(p); }
}  // namespace windows

}  // namespace orvane::path
