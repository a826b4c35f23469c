/*
 * Decides from one central header whether an entry can be unpacked, and under which name and
 * levels. PlanEntry runs its checks in a fixed order; the first that fails returns the plan with
 * its refusal set and leaves the later fields at their defaults. The name is settled first because
 * the type check, the split into levels and the report of a refusal rely on it.
 */
#include "pkunzip/entry_plan.h"

#include <algorithm>

#include "pkunzip/central_name.h"
#include "pkunzip/windows_names.h"

namespace qel::pkunzip {
namespace {

// A name with `\` and no `/` was made on DOS, where `\` separates the levels.
std::string ShownName(std::string name) {
  // "A\B.TXT" becomes "A/B.TXT", while "a/b\c" stays as it is and is shown with its backslash.
  if (name.find('/') == std::string::npos) std::ranges::replace(name, '\\', '/');
  return name;
}

EntryPlan Refused(EntryPlan plan, std::string why, const char* hint) {
  plan.refusal = Problem{std::move(why), hint};
  return plan;
}

}  // namespace

std::string MethodName(std::uint16_t method) {
  const char* name = nullptr;
  switch (method) {
    case 1: name = "Shrink"; break;
    case 2: case 3: case 4: case 5: name = "Reduce"; break;
    case 6: name = "Implode"; break;
    case 9: name = "Deflate64"; break;
    case 10: name = "PKWARE DCL Implode"; break;
    case 12: name = "bzip2"; break;
    case 14: name = "LZMA"; break;
    case 18: name = "IBM TERSE"; break;
    case 19: name = "IBM LZ77"; break;
    case 93: name = "Zstandard"; break;
    case 95: name = "xz"; break;
    case 96: name = "JPEG"; break;
    case 97: name = "WavPack"; break;
    case 98: name = "PPMd"; break;
    default: break;
  }
  const std::string number = "method " + std::to_string(method);
  return name != nullptr ? std::string(name) + " (" + number + ")" : number;
}

EntryPlan PlanEntry(const zipseg::CentralEntry& entry, const EntryRules& rules) {
  EntryPlan plan;
  std::string why;
  const std::optional<std::string> hostName = HostNameOf(entry, why);
  if (!hostName) {
    plan.name = entry.name;
    return Refused(std::move(plan), why, kHintDamaged);
  }
  plan.name = ShownName(*hostName);
  const EntryType type = TypeOf(entry, plan.name);
  if (type.kind == EntryKind::kRefused) return Refused(std::move(plan), type.refusal, kHintUnsafe);
  plan.kind = type.kind;
  plan.permissions = type.permissions;
  plan.path = SplitEntryName(plan.name);
  // The text is copied out because plan is moved in the same call, which may empty its own strings
  // first.
  if (std::string refusal = plan.path.refusal; !refusal.empty()) return Refused(std::move(plan), refusal, kHintUnsafe);
  if (plan.path.targetItself) {
    // A file named just "." ends here: it has no last level to be written under.
    if (plan.kind != EntryKind::kDirectory) return Refused(std::move(plan), "it has no name", kHintUnsafe);
    plan.targetItself = true;
    return plan;
  }
  if (rules.windowsNames) {
    for (const std::string& level : plan.path.levels) {
      if (std::string refusal = WindowsNameRefusal(level); !refusal.empty())
        return Refused(std::move(plan), std::move(refusal), kHintUnsafe);
    }
  }
  // A directory holds no data: neither its method nor its encryption matter.
  if (plan.kind == EntryKind::kDirectory) return plan;
  // This comes before the method check, so an entry that fails both is reported as encrypted.
  if ((entry.flags & (zipseg::kEncryptedFlag | zipseg::kStrongEncryptionFlag)) != 0)
    return Refused(std::move(plan), "it is encrypted", kHintEncrypted);
  // unpacksMethod is null by default, so a caller must set it before file entries are planned.
  if (!rules.unpacksMethod(entry.method))
    return Refused(std::move(plan), "it is compressed with " + MethodName(entry.method), kHintMethod);
  return plan;
}

}  // namespace qel::pkunzip
