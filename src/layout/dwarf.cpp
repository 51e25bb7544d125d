// SPDX-License-Identifier: MIT
// Types from the DWARF of an ELF file, read with elfutils' libdw.
//
// Finding a type by name: libdw has no index of names, and a big program
// holds hundreds of units of megabytes each. The name is looked for in
// .debug_str first; a unit can name it only through the offset of one of
// its occurrences there (DW_FORM_strp, or DW_FORM_strx through its
// .debug_str_offsets) or with the text in place (DW_FORM_string), so the
// units whose bytes hold one of those are the only ones walked. Where
// that cannot be relied on (64-bit DWARF, compressed sections, an object
// file whose references are relocations), every unit is looked at,
// spread over threads that each read the file through their own handle.
// A unit is walked only at its top and through the namespaces and
// classes the name passes through.
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "model.hpp"

namespace scribyte_engine {
namespace {

// What a name asks for.
struct Request {
  std::vector<int> tags;            // the DIE tags that may answer
  std::vector<std::string> scopes;  // namespaces and classes around it
  std::string name;
};

// The tags a name can pass through. search_children descends by it and File::scope_of climbs by
// it, so a tag added here changes both finding and spelling.
bool is_scope_tag(int tag) {
  return tag == DW_TAG_namespace || tag == DW_TAG_structure_type ||
         tag == DW_TAG_class_type || tag == DW_TAG_union_type;
}

// An absent, unreadable or explicitly false attribute all give false.
bool flag(Dwarf_Die *die, unsigned name) {
  Dwarf_Attribute attr;
  bool value = false;
  return dwarf_attr(die, name, &attr) && dwarf_formflag(&attr, &value) == 0 && value;
}

// Leaves *value alone when the attribute is absent, so callers set their default first and may
// ignore the result.
bool udata(Dwarf_Die *die, unsigned name, Dwarf_Word *value) {
  Dwarf_Attribute attr;
  return dwarf_attr(die, name, &attr) && dwarf_formudata(&attr, value) == 0;
}

// The integrating lookup also follows a DIE to the one it completes or was copied from. In DWARF a
// missing type means void, so callers treat false as void and not as an error.
bool type_of(Dwarf_Die *die, Dwarf_Die *target) {
  Dwarf_Attribute attr;
  return dwarf_attr_integrate(die, DW_AT_type, &attr) && dwarf_formref_die(&attr, target);
}

// Splits "a::b<c::d>::e" at the :: outside angle brackets and parentheses.
std::vector<std::string> split_scopes(const std::string &text) {
  // Gives at least one part, so callers may take back() unchecked: "a::b<c::d>::e" gives "a",
  // "b<c::d>" and "e", and an empty text gives one empty part.
  std::vector<std::string> parts;
  // Nesting of < and ( together. A closing mark at depth 0 is ignored, since going below zero
  // would hide the separators after it.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<' || c == '(') ++depth;
    else if ((c == '>' || c == ')') && depth) --depth;
    else if (c == ':' && depth == 0 && i + 1 < text.size() && text[i + 1] == ':') {
      parts.push_back(text.substr(start, i - start));
      start = i + 2;
      // Steps over the second colon, which would otherwise be looked at as the start of another
      // pair.
      ++i;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Strips spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string trim(const std::string &text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(' ') + 1 - a);
}

// What list_units keeps of a unit. Offsets are stored rather than DIEs because an offset means the
// same in each thread's own handle, while a Dwarf_Die is tied to one.
struct Unit {
  Dwarf_Off die;  // the offset of the unit's own DIE
  bool cplusplus = false;
  // Where the unit's part of .debug_str_offsets begins. It means something only when
  // has_str_offsets is set.
  Dwarf_Word str_offsets_base = 0;
  bool has_str_offsets = false;
};

int no_debuginfo(Dwfl_Module *, void **, const char *, Dwarf_Addr, const char *,
                 const char *, GElf_Word, char **) {
  return -1;  // only the file named: no separate debug files, no network
}

const Dwfl_Callbacks OFFLINE = {dwfl_build_id_find_elf, no_debuginfo,
                                dwfl_offline_section_address, nullptr};

// One open ELF file and its DWARF.
class File {
 public:
  // Opens the file, its ELF and its DWARF in turn. A destructor does not run for an object whose
  // constructor throws, so once the descriptor is open a refusal goes through throw_closing.
  explicit File(const std::string &path) : path_(path) {
    // libelf wants this call before its other functions are used.
    elf_version(EV_CURRENT);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the fstat
    // below then refuses.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw Failure(path + ": " + std::strerror(errno));
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
      throw_closing(path + ": not a regular file");
    elf_ = elf_begin(fd_, ELF_C_READ_MMAP, nullptr);
    if (!elf_ || elf_kind(elf_) != ELF_K_ELF) throw_closing(path + ": not an ELF file");
    GElf_Ehdr header;
    if (!gelf_getehdr(elf_, &header)) throw_closing(path + ": not an ELF file");
    relocatable_ = header.e_type == ET_REL;
    big_endian_ = header.e_ident[EI_DATA] == ELFDATA2MSB;
    if (relocatable_) {
      // An object file's references between sections are relocations,
      // which libdwfl applies.
      dwfl_ = dwfl_begin(&OFFLINE);
      // With -1 for the descriptor libdwfl opens the file itself, so fd_ and elf_ stay ours to
      // close.
      Dwfl_Module *module = dwfl_ ? dwfl_report_offline(dwfl_, "", path.c_str(), -1) : nullptr;
      if (dwfl_) dwfl_report_end(dwfl_, nullptr, nullptr);
      Dwarf_Addr bias;
      // This Dwarf belongs to the Dwfl session, unlike the one from dwarf_begin_elf; close_all
      // tells them apart by dwfl_.
      dbg_ = module ? dwfl_module_getdwarf(module, &bias) : nullptr;
    } else {
      dbg_ = dwarf_begin_elf(elf_, DWARF_C_READ, nullptr);
    }
    if (!dbg_) throw_closing(path + ": no debug information (was it built with -g?)");
    list_units();
    // DWARF sections may be there without one compile or partial unit, and then there is nothing
    // to search.
    if (units_.empty()) throw_closing(path + ": no debug information (was it built with -g?)");
  }

  ~File() { close_all(); }
  // A copy would close the same handles a second time.
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  Dwarf *dbg() const { return dbg_; }
  const std::string &path() const { return path_; }
  bool big_endian() const { return big_endian_; }
  const std::vector<Unit> &units() const { return units_; }

  // The DIE offset of the first definition the request names, in the
  // order of the units, or 0.
  Dwarf_Off find(const Request &request, bool *declared);

  // Decides how names are spelled: qualified and without a keyword for C++, bare for the rest. The
  // language is the unit's, so the DIEs of one unit agree, and a code not listed here is treated
  // like C.
  bool cplusplus(Dwarf_Die *die) {
    Dwarf_Die cu;
    if (!dwarf_diecu(die, &cu, nullptr, nullptr)) return false;
    int lang = dwarf_srclang(&cu);
    return lang == DW_LANG_C_plus_plus || lang == DW_LANG_C_plus_plus_03 ||
           lang == DW_LANG_C_plus_plus_11 || lang == DW_LANG_C_plus_plus_14 ||
           lang == DW_LANG_ObjC_plus_plus;
  }

  // The DIE that holds `die` when that is a namespace or a class.
  bool scope_of(Dwarf_Die *die, Dwarf_Die *scope);

 private:
  [[noreturn]] void throw_closing(const std::string &message) {
    close_all();
    throw Failure(message);
  }
  // Closes from the top down: the Dwarf reads through the Elf, and the Elf through the descriptor.
  // dwfl_end also ends the Dwarf it handed out, so dwarf_end is only for the other case. The
  // members are reset, which makes a second call do nothing.
  void close_all() {
    if (dwfl_) dwfl_end(dwfl_);
    else if (dbg_) dwarf_end(dbg_);
    dwfl_ = nullptr;
    dbg_ = nullptr;
    if (elf_) elf_end(elf_);
    elf_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void list_units();
  bool candidates(const std::string &name, std::vector<size_t> *found);
  bool search_unit(Dwarf *dbg, Dwarf_Off unit_die, const Request &request, Dwarf_Off *found,
                   bool *declared);
  Dwarf_Off scan_all(const Request &request, bool *declared);

  std::string path_;
  int fd_ = -1;
  Elf *elf_ = nullptr;
  Dwarf *dbg_ = nullptr;
  Dwfl *dwfl_ = nullptr;
  bool relocatable_ = false;
  bool big_endian_ = false;
  // Cleared by list_units at the first unit with 8-byte offsets. candidates looks for 4-byte
  // references and gives up without this.
  bool offsets_32_ = true;
  std::vector<Unit> units_;
  // From the offset of a unit's DIE to a map from a DIE in it to the namespace or class holding
  // it. scope_of fills a unit's map the first time it is asked about that unit.
  std::unordered_map<Dwarf_Off, std::unordered_map<Dwarf_Off, Dwarf_Off>> parents_;
};

// Lists the units in the order of the section, so the DIE offsets ascend. candidates relies on
// that for its binary search, and find for what "first" means.
void File::list_units() {
  Dwarf_Off offset = 0, next;
  size_t header;
  Dwarf_Half version;
  Dwarf_Off abbrev;
  uint8_t address_size, offset_size;
  // No signature asked for: with one, libdw walks .debug_types instead.
  while (dwarf_next_unit(dbg_, offset, &next, &header, &version, &abbrev, &address_size,
                         &offset_size, nullptr, nullptr) == 0) {
    Dwarf_Die die;
    if (offset_size != 4) offsets_32_ = false;
    // `offset` is where the unit's header starts and the DIE follows it: a unit at 0 with an
    // 11-byte header has its DIE at 11.
    if (dwarf_offdie(dbg_, offset + header, &die)) {
      int tag = dwarf_tag(&die);
      if (tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit) {
        Unit unit;
        unit.die = offset + header;
        unit.cplusplus = cplusplus(&die);
        // The flag is kept apart from the base, since a base of 0 alone could not tell absent from
        // present.
        unit.has_str_offsets = udata(&die, DW_AT_str_offsets_base, &unit.str_offsets_base);
        units_.push_back(unit);
      }
    }
    offset = next;
  }
}

// The raw bytes of a section, or false when they are not what the DWARF
// reader sees (compressed).
bool section(Elf *elf, const char *wanted, const unsigned char **data, size_t *size) {
  size_t names;
  if (elf_getshdrstrndx(elf, &names) != 0) return false;
  for (Elf_Scn *scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr header;
    if (!gelf_getshdr(scn, &header)) return false;
    const char *name = elf_strptr(elf, names, header.sh_name);
    if (!name) continue;
    // An old-style compressed section met on the way makes the raw bytes useless for searching,
    // whatever section was asked for.
    if (std::strncmp(name, ".zdebug", 7) == 0) return false;
    if (std::strcmp(name, wanted) != 0) continue;
    // A NOBITS section has a header but no bytes in the file.
    if (header.sh_flags & SHF_COMPRESSED || header.sh_type == SHT_NOBITS) return false;
    Elf_Data *d = elf_rawdata(scn, nullptr);
    if (!d) return false;
    *data = static_cast<const unsigned char *>(d->d_buf);
    *size = d->d_size;
    return true;
  }
  *data = nullptr;
  *size = 0;
  // A missing section is a success with null data and size 0. That lets candidates go on without
  // .debug_str_offsets, while false means the bytes cannot be relied on.
  return true;
}

// Between 1 and 8 and never more than `work` asks for, counting the calling thread.
// hardware_concurrency may return 0 when it does not know.
unsigned threads_for(size_t work) {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  n = std::min(n, 8u);
  return unsigned(std::min<size_t>(n, std::max<size_t>(1, work)));
}

// Positions of any of the needles in data, found by threads over pieces.
std::vector<size_t> find_all(const unsigned char *data, size_t size,
                             const std::vector<std::string> &needles) {
  std::vector<size_t> found;
  if (!data || !size || needles.empty()) return found;
  size_t longest = 0;
  for (auto &n : needles) longest = std::max(longest, n.size());
  // Pieces of 4 MiB, each searched `longest` - 1 bytes past its end so that a needle across the
  // border is seen whole. With a longest needle of 4, piece 0 covers bytes 0 to 4194306, enough
  // for a match that starts at 4194303.
  const size_t piece = size_t(4) << 20;
  size_t pieces = (size + piece - 1) / piece;
  std::mutex lock;
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<size_t> mine;
    // The threads take piece numbers from one shared counter, so a slow piece does not hold up the
    // others.
    for (size_t p; (p = next++) < pieces;) {
      size_t start = p * piece;
      size_t end = std::min(size, start + piece + longest - 1);
      for (auto &needle : needles) {
        const unsigned char *at = data + start;
        const unsigned char *stop = data + end;
        while (at < stop) {
          const void *hit = memmem(at, size_t(stop - at), needle.data(), needle.size());
          if (!hit) break;
          const unsigned char *h = static_cast<const unsigned char *>(hit);
          // A match that starts in the overlap belongs to the next piece; keeping it here too
          // would report it twice.
          if (size_t(h - data) < start + piece) mine.push_back(size_t(h - data));
          // Moves on by one byte, not by the needle's length, so overlapping matches are found as
          // well.
          at = h + 1;
        }
      }
    }
    // Each thread gathers its hits in its own list and takes the lock once, at its end.
    std::lock_guard<std::mutex> hold(lock);
    found.insert(found.end(), mine.begin(), mine.end());
  };
  std::vector<std::thread> threads;
  unsigned n = threads_for(pieces);
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (auto &t : threads) t.join();
  // Threads finish in no fixed order, and hits of different needles are mixed; sorting makes the
  // result the same on each run.
  std::sort(found.begin(), found.end());
  return found;
}

// False means "cannot tell, look at every unit"; true with an empty list means no unit names it.
// The list may hold too many units, since chance byte matches count, but must not miss one: find
// does not scan further after true.
bool File::candidates(const std::string &name, std::vector<size_t> *found) {
  // Each of these breaks the search for raw 4-byte offsets: an object file's references await
  // relocation, 64-bit DWARF uses 8 bytes, and a big-endian file stores the bytes in the opposite
  // order to a little-endian one.
  if (relocatable_ || !offsets_32_ || big_endian_ || name.empty()) return false;
  const unsigned char *info, *str, *offsets;
  size_t info_size, str_size, offsets_size;
  if (!section(elf_, ".debug_info", &info, &info_size) ||
      !section(elf_, ".debug_str", &str, &str_size) ||
      !section(elf_, ".debug_str_offsets", &offsets, &offsets_size))
    return false;
  if (!info || info_size == 0) return false;
  // Such a file may take strings from a second, shared debug file, which a search of this one
  // cannot see.
  if (section(elf_, ".gnu_debugaltlink", &str, &str_size) && str) return false;
  // The test above used the same two variables, so .debug_str has to be fetched again.
  section(elf_, ".debug_str", &str, &str_size);
  // Every place in .debug_str where the name ends a string: with shared
  // tails, "entry" may be the end of "score_entry".
  std::string text = name + '\0';
  // The NUL is part of the needle, so the name matches only where a string ends. If the section
  // begins with "score_entry", "entry" is found at 6, and a unit may refer to that offset.
  std::vector<size_t> starts = find_all(str, str_size, {text});
  // Each hit becomes a needle for the searches below, and a short common tail could make those
  // slower than walking the units.
  if (starts.size() > 64) return false;
  std::vector<std::string> references;
  for (size_t s : starts) {
    // A 4-byte reference cannot hold such an offset.
    if (s > 0xffffffffu) return false;
    uint32_t v = uint32_t(s);
    // The offset as the four bytes a unit would hold: 0x1234 is 34 12 00 00 in little-endian
    // order.
    references.push_back(std::string(reinterpret_cast<const char *>(&v), 4));
  }
  std::vector<std::string> in_info = references;
  in_info.push_back(text);  // DW_FORM_string: the name in place
  std::vector<size_t> hits = find_all(info, info_size, in_info);
  std::vector<Dwarf_Off> dies;
  for (auto &u : units_) dies.push_back(u.die);
  for (size_t h : hits) {
    // Finds the first unit whose DIE lies after the hit; the one before it holds the hit. With
    // DIEs at 11 and 500, a hit at 300 gives index 1, so unit 0. A hit before the first DIE is
    // dropped.
    auto at = std::upper_bound(dies.begin(), dies.end(), Dwarf_Off(h));
    if (at != dies.begin()) found->push_back(size_t(at - dies.begin()) - 1);
  }
  // With no reference there is nothing to look for: the name is then not in .debug_str, and only
  // the in-place form can hold it.
  if (!references.empty() && offsets && offsets_size) {
    // DW_FORM_strx: an index into the unit's part of .debug_str_offsets.
    std::vector<std::pair<Dwarf_Word, size_t>> bases;
    for (size_t i = 0; i < units_.size(); ++i)
      if (units_[i].has_str_offsets) bases.emplace_back(units_[i].str_offsets_base, i);
    std::sort(bases.begin(), bases.end());
    // The hit belongs to the unit with the nearest base at or before it. Pairing the hit with the
    // largest index makes a base equal to it count: with bases 8 and 100, a hit at 8 goes to the
    // first.
    for (size_t h : find_all(offsets, offsets_size, references)) {
      auto at = std::upper_bound(bases.begin(), bases.end(),
                                 std::make_pair(Dwarf_Word(h), std::numeric_limits<size_t>::max()));
      if (at != bases.begin()) found->push_back((at - 1)->second);
    }
  }
  // Back to unit order, which find needs in order to return the first definition, and without
  // repeats, so that no unit is walked twice.
  std::sort(found->begin(), found->end());
  found->erase(std::unique(found->begin(), found->end()), found->end());
  return true;
}

// Compares the bare name only; the scopes around it were checked on the way down by
// search_children. A DIE without a name does not match.
bool matches(Dwarf_Die *die, int tag, const Request &request) {
  if (std::find(request.tags.begin(), request.tags.end(), tag) == request.tags.end())
    return false;
  const char *name = dwarf_diename(die);
  return name && request.name == name;
}

// Looks through the children of `parent` for the request's scopes from
// `level` on. The first definition that a typedef or base type (not a
// tag) answers is preferred, as C looks names up.
void search_children(Dwarf_Die *parent, const Request &request, size_t level,
                     Dwarf_Off *found, Dwarf_Off *tagged, bool *declared, int depth) {
  // `found` takes a typedef or base type and `tagged` the first struct, class, union or enum. The
  // caller sets both to 0 and chooses between them, because a typedef may still come after the
  // tag.
  Dwarf_Die child;
  if (depth > 64 || dwarf_child(parent, &child) != 0) return;
  do {
    int tag = dwarf_tag(&child);
    // An inline namespace is looked through without using up a level, so "a::T" finds a T in an
    // inline namespace inside a.
    if (tag == DW_TAG_namespace && flag(&child, DW_AT_export_symbols)) {
      search_children(&child, request, level, found, tagged, declared, depth + 1);
    } else if (level < request.scopes.size()) {
      if (is_scope_tag(tag)) {
        const char *name = dwarf_diename(&child);
        // Must be the spelling Builder::qualified writes, because Builder::definition feeds such
        // names back in as a request.
        std::string own = name ? name : (tag == DW_TAG_namespace ? "(anonymous namespace)" : "");
        if (own == request.scopes[level])
          search_children(&child, request, level + 1, found, tagged, declared, depth + 1);
      }
    } else if (matches(&child, tag, request)) {
      // A bare declaration is no answer, but it is remembered so that from_dwarf can tell an
      // incomplete type from an unknown one.
      if (flag(&child, DW_AT_declaration)) {
        *declared = true;
      } else if (tag == DW_TAG_typedef || tag == DW_TAG_base_type) {
        *found = dwarf_dieoffset(&child);
      } else if (!*tagged) {
        *tagged = dwarf_dieoffset(&child);
      }
    }
    // Only a typedef or base type ends the walk early, also out of the recursion; a tagged type
    // leaves it running in case a typedef follows.
    if (*found) return;
  } while (dwarf_siblingof(&child, &child) == 0);
}

bool File::search_unit(Dwarf *dbg, Dwarf_Off unit_die, const Request &request,
                       Dwarf_Off *found, bool *declared) {
  // Takes the handle as a parameter, since the threads of scan_all each bring their own.
  Dwarf_Die cu;
  if (!dwarf_offdie(dbg, unit_die, &cu)) return false;
  Dwarf_Off plain = 0, tagged = 0;
  search_children(&cu, request, 0, &plain, &tagged, declared, 0);
  *found = plain ? plain : tagged;
  // An offset of 0 can mean "nothing" because a unit header comes first in the section, so no DIE
  // sits there.
  return *found != 0;
}

Dwarf_Off File::scan_all(const Request &request, bool *declared) {
  size_t count = units_.size();
  // Only the main handle has an object file's relocations applied, so that case stays on one
  // thread. Otherwise there is a thread for each 4 units at most: 8 units use no more than 2.
  unsigned n = relocatable_ ? 1 : threads_for(count / 4);
  // The lowest unit index with an answer so far. It only goes down, and it makes the result the
  // first in unit order whichever thread finishes first.
  std::atomic<size_t> best{std::numeric_limits<size_t>::max()};
  // One slot for each unit. A unit goes to a single thread, so the slots need no lock, and they
  // are read after the joins.
  std::vector<Dwarf_Off> results(count, 0);
  std::atomic<bool> any_declared{false};
  std::atomic<size_t> next{0};
  auto work = [&](Dwarf *dbg) {
    bool mine = false;
    for (size_t u; (u = next++) < count;) {
      // Indexes are handed out in ascending order, so past the best one nothing earlier is left to
      // take. Earlier units already taken by other threads are still finished.
      if (u > best.load()) break;
      Dwarf_Off at = 0;
      if (search_unit(dbg, units_[u].die, request, &at, &mine)) {
        results[u] = at;
        // Lowers `best` to u unless another thread got lower. A failed exchange reloads `seen`, so
        // the loop ends when the store works or u is no longer smaller.
        size_t seen = best.load();
        while (u < seen && !best.compare_exchange_weak(seen, u)) {
        }
      }
    }
    if (mine) any_declared = true;
  };
  std::vector<std::thread> threads;
  std::vector<std::pair<int, Dwarf *>> handles;
  for (unsigned t = 1; t < n; ++t) {
    // Each thread reads through a handle of its own: one libdw handle is
    // not to be used by two threads at once.
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Failing to open one more handle is no error: the threads already running and the calling
    // thread share out the units between them.
    if (fd < 0) break;
    Elf *elf = elf_begin(fd, ELF_C_READ_MMAP, nullptr);
    Dwarf *dbg = elf ? dwarf_begin_elf(elf, DWARF_C_READ, nullptr) : nullptr;
    if (!dbg) {
      if (elf) elf_end(elf);
      close(fd);
      break;
    }
    // The handle is kept so that it can be closed after the joins, when no thread reads through
    // it.
    handles.emplace_back(fd, dbg);
    threads.emplace_back(work, dbg);
  }
  work(dbg_);
  for (auto &t : threads) t.join();
  for (auto &[fd, dbg] : handles) {
    // The Elf has to be fetched first, since dwarf_end frees the object that knows it but leaves
    // the Elf open.
    Elf *elf = dwarf_getelf(dbg);
    dwarf_end(dbg);
    elf_end(elf);
    close(fd);
  }
  *declared = *declared || any_declared;
  size_t b = best.load();
  return b < count ? results[b] : 0;
}

// Searches the units that candidates picks, or all of them when it cannot tell. The units of the
// first way are walked in ascending order on this handle, so both ways give the first definition
// in unit order.
Dwarf_Off File::find(const Request &request, bool *declared) {
  std::vector<size_t> some;
  if (candidates(request.name, &some)) {
    for (size_t u : some) {
      Dwarf_Off at = 0;
      if (search_unit(dbg_, units_[u].die, request, &at, declared)) return at;
    }
    return 0;
  }
  return scan_all(request, declared);
}

bool File::scope_of(Dwarf_Die *die, Dwarf_Die *scope) {
  // A DIE does not record its parent, so the first question about a unit walks its namespaces and
  // classes and notes the parent of each child. Later questions are two map lookups.
  Dwarf_Die cu;
  if (!dwarf_diecu(die, &cu, nullptr, nullptr)) return false;
  Dwarf_Off key = dwarf_dieoffset(&cu);
  auto known = parents_.find(key);
  if (known == parents_.end()) {
    // The namespaces and classes of the unit, and what each holds.
    auto &map = parents_[key];
    std::vector<Dwarf_Die> stack{cu};
    while (!stack.empty()) {
      Dwarf_Die parent = stack.back();
      stack.pop_back();
      Dwarf_Die child;
      if (dwarf_child(&parent, &child) != 0) continue;
      // Children of the unit itself get no entry. A type at the top level is therefore not found
      // in the map and has no scope.
      bool record = dwarf_tag(&parent) != DW_TAG_compile_unit &&
                    dwarf_tag(&parent) != DW_TAG_partial_unit;
      do {
        if (record) map[dwarf_dieoffset(&child)] = dwarf_dieoffset(&parent);
        // Functions are not entered, so a type local to one has no entry either and is spelled by
        // its bare name.
        if (is_scope_tag(dwarf_tag(&child)) && dwarf_haschildren(&child)) stack.push_back(child);
      } while (dwarf_siblingof(&child, &child) == 0);
    }
    known = parents_.find(key);
  }
  auto at = known->second.find(dwarf_dieoffset(die));
  // The parent is rebuilt from its offset through the main handle; `scope` is set only when this
  // returns true.
  return at != known->second.end() && dwarf_offdie(dbg_, at->second, scope);
}

// Types as gdb spells them: the part before the declarator's name and the
// part after it ("int (*" and ")[3]" for a pointer to an array).
struct Parts {
  std::string left, right;
};

// Puts one space between the halves unless the left one ends tight: "int" and "[3]" give "int
// [3]", "char *" and "[4]" give "char *[4]", "int (*" and ")[3]" give "int (*)[3]".
std::string spelled(const Parts &p) {
  if (p.right.empty()) return p.left;
  char last = p.left.empty() ? ' ' : p.left.back();
  bool tight = last == ' ' || last == '*' || last == '&' || last == '(';
  return p.left + (tight ? "" : " ") + p.right;
}

// The same endings as in spelled, for a mark that follows: "int" becomes "int " before a "*",
// while "int *" stays as it is, so a second star gives "int **".
std::string spaced(const std::string &left) {
  char last = left.empty() ? ' ' : left.back();
  return last == ' ' || last == '*' || last == '&' || last == '(' ? left : left + " ";
}

// Turns DIEs into Types in `set_`. type() is the way in: it makes or finds the Type, takes its
// spelling from parts() and lets build() fill in the rest, which calls type() again for members,
// elements and aliased types. The file and the set must outlive the builder.
class Builder {
 public:
  Builder(File &file, TypeSet &set) : file_(file), set_(set) {}

  const Type *type(Dwarf_Die *die, int depth);
  Parts parts(Dwarf_Die *die, int depth);
  std::string name(Dwarf_Die *die) { return spelled(parts(die, 0)); }
  std::string qualified(Dwarf_Die *die);
  bool definition(Dwarf_Die *die, Dwarf_Die *found);

 private:
  const Type *build(Dwarf_Die *die, Type *t, int depth);
  void members(Dwarf_Die *die, Type *t, int depth);
  void enumerators(Dwarf_Die *die, Type *t);
  std::string dims(Dwarf_Die *array, size_t from);

  File &file_;
  TypeSet &set_;
  // Types already made, by DIE offset, so that two uses of one DIE share a Type. Void, which has
  // no DIE, is stored under 0.
  std::unordered_map<Dwarf_Off, const Type *> memo_;
};

std::string Builder::qualified(Dwarf_Die *die) {
  const char *own = dwarf_diename(die);
  std::string text = own ? own : "";
  // In C a struct's name has no scope, even when it is declared inside another struct.
  if (!file_.cplusplus(die)) return text;
  Dwarf_Die at = *die, scope;
  // Climbs outward and puts each scope in front: "T" becomes "b::T" and then "a::b::T". The limit
  // of 64 stops a climb through damaged data.
  for (int depth = 0; depth < 64 && file_.scope_of(&at, &scope); ++depth) {
    const char *name = dwarf_diename(&scope);
    int tag = dwarf_tag(&scope);
    std::string part = name ? name
                            : tag == DW_TAG_namespace ? "(anonymous namespace)"
                            : tag == DW_TAG_union_type ? "union {...}" : "struct {...}";
    text = part + "::" + text;
    at = scope;
  }
  return text;
}

// Spells the dimensions from number `from` on. For int [2][3], 0 gives "[2][3]" and 1 gives "[3]",
// which is how build names the inner array.
std::string Builder::dims(Dwarf_Die *array, size_t from) {
  std::string text;
  Dwarf_Die sub;
  size_t index = 0;
  if (dwarf_child(array, &sub) != 0) return "[]";
  do {
    if (dwarf_tag(&sub) != DW_TAG_subrange_type && dwarf_tag(&sub) != DW_TAG_enumeration_type)
      continue;
    // Counts the dimensions passed over; other children were skipped before this and do not count.
    if (index++ < from) continue;
    Dwarf_Word count;
    Dwarf_Attribute attr;
    if (udata(&sub, DW_AT_count, &count)) {
      text += "[" + std::to_string(count) + "]";
    } else if (dwarf_attr(&sub, DW_AT_upper_bound, &attr)) {
      Dwarf_Sword upper = 0;
      Dwarf_Word lower = 0;
      udata(&sub, DW_AT_lower_bound, &lower);
      if (dwarf_formsdata(&attr, &upper) != 0) upper = -1;
      if (attr.form == DW_FORM_data1 && upper == 0xff) upper = -1;
      if (attr.form == DW_FORM_data2 && upper == 0xffff) upper = -1;
      if (attr.form == DW_FORM_data4 && upper == 0xffffffff) upper = -1;
      // The bound is the last index, so the count is one more: 0 to 2 gives "[3]". An upper bound
      // below the lower one means no elements.
      text += upper < Dwarf_Sword(lower) ? "[0]" : "[" + std::to_string(upper - Dwarf_Sword(lower) + 1) + "]";
    } else {
      text += "[]";
    }
  } while (dwarf_siblingof(&sub, &sub) == 0);
  return text;
}

// Works from the outside in: a pointer, array or function asks for the parts of its target and
// adds to the left or right half. A null DIE is void. Named types end the recursion because their
// members are not looked at, so a struct that points to itself is no loop.
Parts Builder::parts(Dwarf_Die *die, int depth) {
  if (!die || depth > 64) return {"void", ""};
  int tag = dwarf_tag(die);
  const char *own = dwarf_diename(die);
  Dwarf_Die target;
  bool has_target = type_of(die, &target);
  switch (tag) {
    case DW_TAG_base_type: {
      // gcc's names of the integers, as gdb shows them.
      static const char *const SHORTER[][2] = {
          {"short int", "short"},
          {"short unsigned int", "unsigned short"},
          {"long int", "long"},
          {"long unsigned int", "unsigned long"},
          {"long long int", "long long"},
          {"long long unsigned int", "unsigned long long"},
      };
      if (!own) return {"void", ""};
      for (auto &pair : SHORTER)
        if (!std::strcmp(own, pair[0])) return {pair[1], ""};
      return {own, ""};
    }
    case DW_TAG_unspecified_type:
      return {own ? own : "void", ""};
    // Stops at the typedef's own name; what it stands for is not spelled out.
    case DW_TAG_typedef:
      return {qualified(die), ""};
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type:
    // A class is spelled "struct" in the two cases that show a keyword, a type without a name and
    // one from a unit that is not C++.
    case DW_TAG_enumeration_type: {
      const char *keyword = tag == DW_TAG_union_type ? "union"
                            : tag == DW_TAG_enumeration_type ? "enum" : "struct";
      if (!own) return {std::string(keyword) + " {...}", ""};
      if (file_.cplusplus(die)) return {qualified(die), ""};
      return {std::string(keyword) + " " + own, ""};
    }
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type: {
      const char *mark = tag == DW_TAG_pointer_type ? "*"
                         : tag == DW_TAG_reference_type ? "&" : "&&";
      Parts p = parts(has_target ? &target : nullptr, depth + 1);
      int inner = has_target ? dwarf_tag(&target) : 0;
      // Without the parentheses a pointer to int [3] would read as an array of pointers. A pointer
      // to a function with the parts "int" and "(void)" becomes "int (*" and ")(void)".
      if (inner == DW_TAG_array_type || inner == DW_TAG_subroutine_type)
        return {spaced(p.left) + "(" + mark, ")" + p.right};
      return {spaced(p.left) + mark, p.right};
    }
    case DW_TAG_ptr_to_member_type: {
      Parts p = parts(has_target ? &target : nullptr, depth + 1);
      Dwarf_Attribute attr;
      Dwarf_Die holder;
      std::string cls = dwarf_attr(die, DW_AT_containing_type, &attr) &&
                                dwarf_formref_die(&attr, &holder)
                            ? name(&holder) : "?";
      return {spaced(p.left) + cls + "::*", p.right};
    }
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
    case DW_TAG_restrict_type:
    case DW_TAG_atomic_type: {
      const char *word = tag == DW_TAG_const_type ? "const"
                         : tag == DW_TAG_volatile_type ? "volatile"
                         : tag == DW_TAG_restrict_type ? "restrict" : "_Atomic";
      Parts p = parts(has_target ? &target : nullptr, depth + 1);
      int inner = has_target ? dwarf_tag(&target) : 0;
      // On a pointer the qualifier follows the star, "char * const"; on anything else it comes
      // first, so a pointer to const char is "const char *".
      if (inner == DW_TAG_pointer_type || inner == DW_TAG_reference_type ||
          inner == DW_TAG_rvalue_reference_type)
        return {p.left + " " + word, p.right};
      return {std::string(word) + " " + p.left, p.right};
    }
    case DW_TAG_array_type: {
      Parts p = parts(has_target ? &target : nullptr, depth + 1);
      // The array's own dimensions go before what the element has on its right: two pointers to
      // int (void) give "int (*" and "[2])(void)", so "int (*[2])(void)".
      return {p.left, dims(die, 0) + p.right};
    }
    case DW_TAG_subroutine_type: {
      Parts r = parts(has_target ? &target : nullptr, depth + 1);
      std::string params;
      Dwarf_Die child;
      if (dwarf_child(die, &child) == 0) {
        do {
          int t = dwarf_tag(&child);
          if (t == DW_TAG_formal_parameter) {
            Dwarf_Die pt;
            if (!params.empty()) params += ", ";
            // A parameter without a readable type is spelled as void, since parts takes null for
            // that.
            params += spelled(parts(type_of(&child, &pt) ? &pt : nullptr, depth + 1));
          } else if (t == DW_TAG_unspecified_parameters) {
            if (!params.empty()) params += ", ";
            params += "...";
          }
        } while (dwarf_siblingof(&child, &child) == 0);
      }
      // gdb's spelling: (void) for no parameters in C++ and in a C
      // prototype, () for an old-style C function; in C++ a lone "..."
      // (gcc's vtable entries) is (void) too.
      bool cxx = file_.cplusplus(die);
      if (cxx && params == "...") params = "void";
      if (params.empty() && (flag(die, DW_AT_prototyped) || cxx)) params = "void";
      return {r.left, "(" + params + ")" + r.right};
    }
    default:
      return {own ? own : "?", ""};
  }
}

// The definition of a struct, class, union or enum that this unit only
// declares (clang leaves out classes that other units define).
bool Builder::definition(Dwarf_Die *die, Dwarf_Die *found) {
  int tag = dwarf_tag(die);
  Request request;
  // Looks the type up by its own qualified spelling. The last part is the name and the rest are
  // the scopes.
  std::vector<std::string> path = split_scopes(qualified(die));
  request.name = path.back();
  path.pop_back();
  request.scopes = path;
  // C++ lets a type be declared with one of the two words and defined with the other, so either
  // tag answers.
  if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type)
    request.tags = {DW_TAG_structure_type, DW_TAG_class_type};
  else
    request.tags = {tag};
  bool declared = false;
  Dwarf_Off at = file_.find(request, &declared);
  return at && dwarf_offdie(file_.dbg(), at, found);
}

// Returns the one Type for a DIE. Building may come back here for other DIEs, and `depth` counts
// that nesting so that damaged data ends in a Failure and not in a full stack.
const Type *Builder::type(Dwarf_Die *die, int depth) {
  if (depth > 256) throw Failure("types nested more than 256 deep");
  Dwarf_Off key = die ? dwarf_dieoffset(die) : 0;
  auto known = memo_.find(key);
  if (known != memo_.end()) return known->second;
  Type *t = set_.add();
  // Stored before the type is built, so a reference back to this DIE gets the same Type instead of
  // starting over.
  memo_[key] = t;
  t->name = die ? name(die) : "void";
  if (die) build(die, t, depth);
  return t;
}

// Fills `t` by tag. Aliases, arrays and records call type() again; pointers do not, which is what
// keeps linked structures finite.
const Type *Builder::build(Dwarf_Die *die, Type *t, int depth) {
  int tag = dwarf_tag(die);
  Dwarf_Die target;
  bool has_target = type_of(die, &target);
  Dwarf_Word size = 0;
  switch (tag) {
    case DW_TAG_typedef:
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
    case DW_TAG_restrict_type:
    case DW_TAG_atomic_type: {
      // The layout of what it names, under its own name.
      const Type *inner = type(has_target ? &target : nullptr, depth + 1);
      // The copy overwrites the name as well, so it is saved here and put back. It comes after
      // type() has returned, so that the inner type's size and members are there to copy.
      std::string own = t->name;
      *t = *inner;
      t->name = own;
      return t;
    }
    case DW_TAG_base_type: {
      udata(die, DW_AT_byte_size, &size);
      t->size = size;
      Dwarf_Word encoding = 0;
      udata(die, DW_AT_encoding, &encoding);
      switch (encoding) {
        case DW_ATE_signed: t->encoding = Encoding::Signed; break;
        case DW_ATE_unsigned:
        case DW_ATE_UTF: t->encoding = Encoding::Unsigned; break;
        case DW_ATE_signed_char: t->encoding = Encoding::SignedChar; break;
        case DW_ATE_unsigned_char: t->encoding = Encoding::UnsignedChar; break;
        case DW_ATE_boolean: t->encoding = Encoding::Bool; break;
        case DW_ATE_float: t->encoding = Encoding::Float; break;
        // Other encodings keep the Type's default one, and the size is still set.
        default: break;
      }
      return t;
    }
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
    case DW_TAG_ptr_to_member_type: {
      // The target is left unbuilt: a pointer needs only its size, and a struct with a pointer to
      // itself would otherwise recurse. Without a size of its own it takes the unit's address
      // size.
      if (!udata(die, DW_AT_byte_size, &size)) {
        Dwarf_Die cu;
        uint8_t address_size = 8, offset_size;
        dwarf_diecu(die, &cu, &address_size, &offset_size);
        size = address_size;
        if (tag == DW_TAG_ptr_to_member_type && has_target &&
            dwarf_tag(&target) == DW_TAG_subroutine_type)
          size *= 2;
      }
      t->size = size;
      t->encoding = Encoding::Pointer;
      return t;
    }
    case DW_TAG_enumeration_type: {
      Dwarf_Die defined;
      // The enumerators and the size come from the definition when one is found. Unlike a struct,
      // an enum without one is not refused here and keeps size 0 if it gives none.
      if (flag(die, DW_AT_declaration) && definition(die, &defined)) die = &defined;
      udata(die, DW_AT_byte_size, &size);
      t->size = size;
      t->encoding = Encoding::Enum;
      enumerators(die, t);
      return t;
    }
    case DW_TAG_structure_type:
    case DW_TAG_class_type:
    case DW_TAG_union_type: {
      Dwarf_Die defined;
      if (flag(die, DW_AT_declaration)) {
        // A struct's members are its layout, so one that has no definition in the file cannot be
        // laid out.
        if (!definition(die, &defined))
          throw Failure(t->name + " is declared in " + file_.path() +
                        " but defined nowhere in it (an incomplete type)");
        die = &defined;
      }
      // Set before members() runs, which reads the kind to decide whether a missing place is an
      // error.
      t->kind = tag == DW_TAG_union_type ? Kind::Union : Kind::Struct;
      if (!udata(die, DW_AT_byte_size, &size)) dwarf_aggregate_size(die, &size);
      t->size = size;
      members(die, t, depth);
      return t;
    }
    case DW_TAG_array_type: {
      std::vector<Dwarf_Die> subranges;
      Dwarf_Die sub;
      if (dwarf_child(die, &sub) == 0) {
        do {
          if (dwarf_tag(&sub) == DW_TAG_subrange_type) subranges.push_back(sub);
        } while (dwarf_siblingof(&sub, &sub) == 0);
      }
      const Type *element = type(has_target ? &target : nullptr, depth + 1);
      std::string element_left = has_target ? parts(&target, 0).left : "void";
      std::string element_right = has_target ? parts(&target, 0).right : "";
      // Dimensions from the innermost out: int [2][3] holds int [3].
      const Type *inner = element;
      // Trace for int [2][3] with 4-byte ints: d = 1 makes a new "int [3]" with count 3 and size
      // 12, then d = 0 fills `t` with that as its element, count 2, size 24 and the name "int
      // [2][3]".
      for (size_t d = subranges.size(); d-- > 0;) {
        std::string text = dims(die, d);
        uint64_t count = 0;
        // An open bound in this dimension or one further in leaves the count, and so the size, at
        // 0.
        bool known = text.find("[]") == std::string::npos;
        if (known) {
          size_t close = text.find(']');
          // Reads the number after the first bracket and stops at the closing one, so "[2][3]"
          // gives 2.
          count = std::strtoull(text.c_str() + 1, nullptr, 10);
          (void)close;
        }
        // The outermost dimension has to be `t` itself, because type() has already stored that
        // pointer and will return it.
        Type *a = d == 0 ? t : set_.add();
        a->kind = Kind::Array;
        a->element = inner;
        a->count = count;
        // Tests by division before multiplying; a count of 0 needs no test and would divide by
        // zero.
        if (count && inner->size > std::numeric_limits<uint64_t>::max() / count)
          throw Failure(t->name + " has more bytes than 64 bits count");
        a->size = count * inner->size;
        a->name = spelled({element_left, text + element_right});
        inner = a;
      }
      // An array without any dimension skipped the loop above, so its kind and element are set
      // here and its count and size are left alone.
      if (subranges.empty()) {
        t->kind = Kind::Array;
        t->element = element;
      }
      return t;
    }
    case DW_TAG_subroutine_type:
      t->size = 1;  // as sizeof gives it in GNU C
      return t;
    default:
      if (udata(die, DW_AT_byte_size, &size)) t->size = size;
      return t;
  }
}

// Reads the place of a member either as a constant or as an expression of one operation, "add 8"
// meaning offset 8. An absent attribute and an expression of another shape both give false, and
// `members` tells the two apart.
bool member_offset(Dwarf_Die *die, uint64_t *offset) {
  Dwarf_Attribute attr;
  if (!dwarf_attr(die, DW_AT_data_member_location, &attr)) return false;
  Dwarf_Word value;
  if (dwarf_whatform(&attr) != DW_FORM_exprloc && dwarf_whatform(&attr) != DW_FORM_block1 &&
      dwarf_formudata(&attr, &value) == 0) {
    *offset = value;
    return true;
  }
  Dwarf_Op *ops;
  size_t n;
  if (dwarf_getlocation(&attr, &ops, &n) == 0 && n == 1 &&
      (ops[0].atom == DW_OP_plus_uconst || ops[0].atom == DW_OP_constu)) {
    *offset = ops[0].number;
    return true;
  }
  return false;
}

// Adds members and base classes in the order of the DWARF, building the type of each on the way.
// Other children, such as nested types and methods, are passed over.
void Builder::members(Dwarf_Die *die, Type *t, int depth) {
  Dwarf_Die child;
  if (dwarf_child(die, &child) != 0) return;
  do {
    int tag = dwarf_tag(&child);
    if (tag != DW_TAG_member && tag != DW_TAG_inheritance) continue;
    if (tag == DW_TAG_member && (flag(&child, DW_AT_declaration) || flag(&child, DW_AT_external)))
      continue;  // a static member: not in the object's bytes
    Dwarf_Die target;
    Member m;
    m.type = type(type_of(&child, &target) ? &target : nullptr, depth + 1);
    const char *own = dwarf_diename(&child);
    m.name = own ? own : "";
    uint64_t offset = 0;
    bool placed = member_offset(&child, &offset);
    if (tag == DW_TAG_inheritance) {
      m.base = true;
      // A base class is known by its type, so a name on the DIE is dropped.
      m.name = "";
      Dwarf_Word virtuality = 0;
      if (udata(&child, DW_AT_virtuality, &virtuality) && virtuality)
        throw Failure(t->name + " has a virtual base " + m.type->name +
                      ": where it is depends on the object (only a live object's vtable says)");
    } else if (!placed && t->kind == Kind::Struct && dwarf_hasattr(&child, DW_AT_data_member_location)) {
      // Refused only when the attribute is there but cannot be read. Without one the offset stays
      // 0, which is right for a union, and a bit-field may give its place through
      // DW_AT_data_bit_offset alone.
      throw Failure(t->name + "." + m.name + ": a member whose place this reader cannot work out");
    }
    Dwarf_Word bits = 0;
    if (udata(&child, DW_AT_bit_size, &bits) && bits) {
      Dwarf_Word total = 0, bit_offset;
      // Already counted from the start of the struct, and udata has put it in `total`, so the
      // branch has nothing left to do.
      if (udata(&child, DW_AT_data_bit_offset, &total)) {
      } else if (udata(&child, DW_AT_bit_offset, &bit_offset)) {
        // Counted from the most significant bit of the storage unit.
        Dwarf_Word storage = 0;
        if (!udata(&child, DW_AT_byte_size, &storage)) storage = m.type->size;
        // For 5 bits after a 3-bit field in a 4-byte int at offset 0, the attribute is 24, and 0 +
        // 32 - 24 - 5 gives bit 3.
        total = offset * 8 + storage * 8 - bit_offset - bits;
      } else {
        total = offset * 8;
      }
      // Splits the bit number into a byte and a bit within it: 35 is byte 4, bit 3. The position
      // so stays between 0 and 7.
      m.offset = total / 8;
      m.bitpos = unsigned(total % 8);
      m.bitsize = unsigned(bits);
    } else {
      m.offset = offset;
    }
    t->members.push_back(m);
  } while (dwarf_siblingof(&child, &child) == 0);
}

void Builder::enumerators(Dwarf_Die *die, Type *t) {
  Dwarf_Die child;
  if (dwarf_child(die, &child) != 0) return;
  do {
    if (dwarf_tag(&child) != DW_TAG_enumerator) continue;
    Dwarf_Attribute attr;
    if (!dwarf_attr(&child, DW_AT_const_value, &attr)) continue;
    Dwarf_Sword value = 0;
    Dwarf_Word unsigned_value = 0;
    int form = dwarf_whatform(&attr);
    // These two forms carry their sign, so the value needs no more work.
    if (form == DW_FORM_sdata || form == DW_FORM_implicit_const) {
      dwarf_formsdata(&attr, &value);
    } else {
      dwarf_formudata(&attr, &unsigned_value);
      value = Dwarf_Sword(unsigned_value);
      // A fixed-size form holds the enum's own bits: sign-extend where it
      // is narrower than 64 bits and the enum is signed.
      Dwarf_Die under;
      Dwarf_Word encoding = 0;
      if (type_of(die, &under) && udata(&under, DW_AT_encoding, &encoding) &&
          (encoding == DW_ATE_signed || encoding == DW_ATE_signed_char)) {
        int bytes = form == DW_FORM_data1 ? 1 : form == DW_FORM_data2 ? 2 : form == DW_FORM_data4 ? 4 : 8;
        // A signed enum's 0xff in a one-byte form has its top bit set, so the bits above are
        // filled in and it becomes -1. Eight bytes are left out, since shifting by 64 is
        // undefined.
        if (bytes < 8 && (unsigned_value >> (bytes * 8 - 1)) & 1)
          value = Dwarf_Sword(unsigned_value | (~Dwarf_Word(0) << (bytes * 8)));
      }
    }
    const char *own = dwarf_diename(&child);
    t->enumerators.emplace_back(own ? own : "", int64_t(value));
  } while (dwarf_siblingof(&child, &child) == 0);
}

// "struct T", "ns::T", "unsigned int" as a request.
Request parse(const std::string &text) {
  Request r;
  std::string rest = text;
  // Takes a leading keyword off `rest` and sets the tags. The word must be followed by a space, so
  // a type called "structure" is not read as "struct".
  auto keyword = [&](const char *word, std::vector<int> tags) {
    size_t n = std::strlen(word);
    if (rest.size() > n && rest.compare(0, n, word) == 0 && rest[n] == ' ') {
      rest = trim(rest.substr(n + 1));
      r.tags = std::move(tags);
      return true;
    }
    return false;
  };
  // struct and class each accept both tags. Without a keyword a typedef or base type may answer
  // too, and search_children prefers those.
  if (!keyword("struct", {DW_TAG_structure_type, DW_TAG_class_type}) &&
      !keyword("class", {DW_TAG_class_type, DW_TAG_structure_type}) &&
      !keyword("union", {DW_TAG_union_type}) && !keyword("enum", {DW_TAG_enumeration_type}))
    r.tags = {DW_TAG_typedef, DW_TAG_base_type, DW_TAG_structure_type, DW_TAG_class_type,
              DW_TAG_union_type, DW_TAG_enumeration_type, DW_TAG_unspecified_type};
  // A leading "::" would give an empty first scope, which no named one matches.
  if (rest.compare(0, 2, "::") == 0) rest = rest.substr(2);
  std::vector<std::string> path = split_scopes(rest);
  for (auto &p : path) p = trim(p);
  r.name = path.back();
  path.pop_back();
  r.scopes = path;
  return r;
}

}  // namespace

// The way in for a type by name: split off the count and the stars, find the DIE, build its Type,
// then either wrap it in pointers or check that it has bytes. The file is closed on return, and
// the result lives on in its own TypeSet.
NamedType from_dwarf(const std::string &path, const std::string &text) {
  auto [words, count] = split_count(text);
  std::string name = words;
  int pointers = 0;
  // Takes stars and spaces off the end: "node **" leaves "node" and 2 pointers.
  while (!name.empty() && (name.back() == '*' || name.back() == ' ')) {
    if (name.back() == '*') ++pointers;
    name.pop_back();
  }
  if (name.empty()) throw Failure("TYPE " + text + ": no type named");
  File file(path);
  Request request = parse(name);
  // Can be empty even though the text is not, as for "ns::".
  if (request.name.empty()) throw Failure("TYPE " + text + ": no type named");
  bool declared = false;
  Dwarf_Off at = file.find(request, &declared);
  if (!at) {
    if (declared)
      throw Failure("TYPE " + words + ": declared in " + path +
                    " but defined nowhere in it (an incomplete type)");
    throw Failure("TYPE " + words + ": no such type in the debug information of " + path);
  }
  NamedType named;
  named.set = std::make_shared<TypeSet>();
  // Carried in the set because the file is closed by the time values are read.
  named.set->big_endian = file.big_endian();
  named.count = count;
  Builder builder(file, *named.set);
  Dwarf_Die die;
  if (!dwarf_offdie(file.dbg(), at, &die)) throw Failure(path + ": cannot read its debug information");
  int tag = dwarf_tag(&die);
  const Type *type;
  try {
    type = builder.type(&die, 0);
  } catch (const Failure &failure) {
    // The builder's messages name the inner type that failed, so the type that was asked for is
    // put in front.
    throw Failure("TYPE " + words + ": " + failure.what());
  }
  if (pointers) {
    std::string spelledName = type->name;
    // Each turn adds one pointer Type: "struct node" becomes "struct node *", then "struct node
    // **". Only the last is returned, with no link to what it points at.
    for (int p = 0; p < pointers; ++p) {
      Type *pointer = named.set->add();
      pointer->kind = Kind::Scalar;
      Dwarf_Die cu;
      uint8_t address_size = 8, offset_size;
      dwarf_diecu(&die, &cu, &address_size, &offset_size);
      pointer->size = address_size;
      pointer->encoding = Encoding::Pointer;
      spelledName = spaced(spelledName) + "*";
      pointer->name = spelledName;
      type = pointer;
    }
  } else {
    // Typedefs, const and volatile hide what a name ends in, so they are peeled off a copy of the
    // DIE. An alias of nothing is void and sets the tag to 0. With a star in the text this is
    // skipped, as a pointer has a size whatever its target.
    Dwarf_Die stripped = die;
    for (int i = 0; i < 64 && (tag == DW_TAG_typedef || tag == DW_TAG_const_type ||
                               tag == DW_TAG_volatile_type);
         ++i) {
      if (!type_of(&stripped, &stripped)) {
        tag = 0;
        break;
      }
      tag = dwarf_tag(&stripped);
    }
    // Needs its own test because build gives a function type size 1, which the test below would
    // let through.
    if (tag == DW_TAG_subroutine_type)
      throw Failure("TYPE " + words + " is a function type: it has no bytes to lay out");
    // The size is tested only for scalars: an empty array or struct of size 0 is still a complete
    // type.
    if (tag == 0 || tag == DW_TAG_unspecified_type || (type->kind == Kind::Scalar && type->size == 0))
      throw Failure("TYPE " + words + " has no bytes (void or an incomplete type)");
  }
  named.type = type;
  return named;
}

}  // namespace scribyte_engine
