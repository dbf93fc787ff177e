// The in-memory registry of the host tree. Key paths compare case-insensitively for ASCII,
// as on Windows; both views of the machine registry are the same here.
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "foundation/registry_fake.h"

namespace {

struct Value {
    uint32_t type;
    std::vector<uint8_t> bytes;
};

// One lock guards all the fields; the functions below take it before they touch them.
struct Fake {
    std::mutex lock;
    std::map<std::string, std::map<std::string, Value>> keys;
    std::string log;
    bool refuse = false;
};

Fake& Registry()
{
    // Built on the first call, so it is ready even for a caller that runs during static
    // initialisation.
    static Fake fake;
    return fake;
}

// Root and lower-cased path form one map key: Software\Demo under the current user becomes
// HKCU\software\demo. Any root but the machine one counts as the current user, so the Dword
// functions check GoodRoot first.
std::string KeyOf(int32_t root, const char* key)
{
    std::string k = root == SYSREG_LOCAL_MACHINE ? "HKLM\\" : "HKCU\\";
    // tolower is undefined for negative char values, hence the cast.
    for (const char* p = key; *p; ++p) k += char(std::tolower(static_cast<unsigned char>(*p)));
    return k;
}

bool GoodRoot(int32_t root)
{
    return root == SYSREG_CURRENT_USER || root == SYSREG_LOCAL_MACHINE;
}

}  // namespace

int32_t SYSREG_SetDword(int32_t root, uint32_t view, const char* key, const char* name, uint32_t value)
{
    if (!GoodRoot(root) || !key || !name) return -1;
    Fake& f = Registry();
    std::lock_guard<std::mutex> hold(f.lock);
    std::string k = KeyOf(root, key);
    auto it = f.keys.find(k);
    if (it == f.keys.end()) {
        // While writes are refused, a missing key gives -2 and an existing one -3; neither the
        // keys nor the log change.
        if (f.refuse) return -2;
        it = f.keys.emplace(k, std::map<std::string, Value>()).first;
    }
    if (f.refuse) return -3;
    Value v{SYSREG_TYPE_DWORD, std::vector<uint8_t>(4)};
    std::memcpy(v.bytes.data(), &value, 4);
    it->second[name] = v;
    // The log keeps the caller's spelling and leaves out the root.
    f.log += std::string(key) + "\\" + name + "\n";
    return 0;
}

int32_t SYSREG_GetDword(int32_t root, uint32_t view, const char* key, const char* name, uint32_t* value)
{
    if (!GoodRoot(root) || !key || !name || !value) return -1;
    Fake& f = Registry();
    std::lock_guard<std::mutex> hold(f.lock);
    auto it = f.keys.find(KeyOf(root, key));
    if (it == f.keys.end()) return -2;
    auto v = it->second.find(name);
    if (v == it->second.end()) return -3;
    // A value stored with another type or size gives -4, and *value stays untouched, as on the
    // other failures.
    if (v->second.type != SYSREG_TYPE_DWORD || v->second.bytes.size() != 4) return -4;
    std::memcpy(value, v->second.bytes.data(), 4);
    return 0;
}

void SYSREG_FakeReset()
{
    Fake& f = Registry();
    std::lock_guard<std::mutex> hold(f.lock);
    f.keys.clear();
    f.log.clear();
    f.refuse = false;
}

// Goes past both the refusal switch and the log, so values can be set up while writes are refused.
void SYSREG_FakePut(int32_t root, const char* key, const char* name, uint32_t type, const void* bytes, uint32_t count)
{
    Fake& f = Registry();
    std::lock_guard<std::mutex> hold(f.lock);
    Value v{type, std::vector<uint8_t>(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count)};
    f.keys[KeyOf(root, key)][name] = v;
}

void SYSREG_FakeRefuseWrites(int32_t refuse)
{
    Fake& f = Registry();
    std::lock_guard<std::mutex> hold(f.lock);
    f.refuse = refuse != 0;
}

const char* SYSREG_FakeWriteLog()
{
    Fake& f = Registry();
    std::lock_guard<std::mutex> hold(f.lock);
    return f.log.c_str();
}
