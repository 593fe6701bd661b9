// The key/value store's SQLite flavour over names, keys and values from the
// input. Input: a length byte and that many bytes of table name (one unit a
// byte), then operations: a byte (0 set, 1 get, 2 remove), a key length and
// key bytes (printable, or CJK for bytes above 0xbf), and for a set a value
// length and value bytes. A name outside [A-Za-z_][A-Za-z0-9_]* is refused
// and leaves sqlite_master as it was; every value set reads back byte for
// byte; removed keys are gone; keys over 31 units list as 16-unit ids.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/base/datastorage/VDataStorage.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

const std::string& Dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/kv_store_fuzzXXXXXX";
        const char* made = mkdtemp(tmpl);
        return std::string(made ? made : "/tmp") + "/";
    }();
    return dir;
}

// The rule, written out again here.
bool NameFollowsRule(const std::string& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool Reserved(const std::string& name) { return strncasecmp(name.c_str(), "sqlite_", 7) == 0; }

int MasterRows(const std::string& path) {
    sqlite3* db = nullptr;
    int rows = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            rows = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

void Sentinel(const std::string& path) {
    sqlite3* db = nullptr;
    FUZZ_CHECK(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    FUZZ_CHECK(sqlite3_exec(db, "create table \"keep-1\" (n); insert into \"keep-1\" values (7);", nullptr, nullptr,
                            nullptr) == SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    size_t pos = 0;
    const size_t nameLen = data[pos++] % 40;
    if (pos + nameLen > size) return 0;
    std::string name(reinterpret_cast<const char*>(data + pos), nameLen);
    pos += nameLen;
    std::vector<unsigned short> nameUnits(name.begin(), name.end());
    for (auto& u : nameUnits) u &= 0xff;
    const CVString table(nameUnits.data(), static_cast<int>(nameUnits.size()));

    const std::string path = Dir() + "kv.sdb";
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
    Sentinel(path);

    CVDataStorage store;
    store.Instance(CVString("sqlite"));
    const int opened = store.Open(CVString(Dir().c_str()), CVString("kv"), table, CVString("fifo"), 0, 1, 1);
    // A name of NULs or high bytes reads as another string; the rule is on units.
    bool plain = true;
    for (unsigned short u : nameUnits) plain = plain && u != 0 && u < 0x80;
    if (plain && !NameFollowsRule(name)) {
        FUZZ_CHECK(opened == 0);
        FUZZ_CHECK(MasterRows(path) == 1);
        return 0;
    }
    if (!opened) {
        FUZZ_CHECK(!plain || Reserved(name));
        FUZZ_CHECK(MasterRows(path) == 1);
        return 0;
    }

    std::map<std::vector<unsigned short>, std::string> model;  // by key units
    while (pos + 2 <= size) {
        const int op = data[pos++] % 3;
        const size_t keyLen = data[pos++] % 48;
        if (pos + keyLen > size) break;
        std::vector<unsigned short> key;
        for (size_t i = 0; i < keyLen; ++i) {
            const uint8_t b = data[pos + i];
            key.push_back(b > 0xbf ? static_cast<unsigned short>(0x4e00 + b) : static_cast<unsigned short>(0x21 + b % 94));
        }
        pos += keyLen;
        const CVString k(key.data(), static_cast<int>(key.size()));
        if (op == 0) {
            if (pos >= size) break;
            const size_t valueLen = data[pos++];
            if (pos + valueLen > size) break;
            const std::string value(reinterpret_cast<const char*>(data + pos), valueLen);
            pos += valueLen;
            const int ok = store.SetKey(k, reinterpret_cast<const unsigned char*>(value.data()),
                                        static_cast<unsigned int>(value.size()));
            FUZZ_CHECK(ok == (!key.empty() && !value.empty() ? 1 : 0));
            if (ok) model[key] = value;
        } else if (op == 1) {
            unsigned char* bytes = nullptr;
            unsigned int length = 0;
            const int ok = store.GetKey(k, bytes, length);
            auto it = model.find(key);
            FUZZ_CHECK(ok == (it != model.end() ? 1 : 0));
            if (ok) {
                FUZZ_CHECK(std::string(reinterpret_cast<char*>(bytes), length) == it->second);
            }
            _tavmo_vi::CVMem::Deallocate(bytes);
        } else {
            const int ok = store.Remove(k);
            FUZZ_CHECK(ok == (model.erase(key) ? 1 : 0));
        }
    }
    CVArray<CVString> listed;
    store.GetAll(listed);
    FUZZ_CHECK(listed.GetSize() == static_cast<int>(model.size()));
    std::map<std::vector<unsigned short>, int> ids;
    for (const auto& entry : model) {
        CVString uid;
        FUZZ_CHECK(CVDataStorage::GetUID(CVString(entry.first.data(), static_cast<int>(entry.first.size())), uid));
        FUZZ_CHECK(uid.GetLength() == (entry.first.size() > 31 ? 16 : static_cast<int>(entry.first.size())));
        ids[std::vector<unsigned short>(uid.GetCStr(), uid.GetCStr() + uid.GetLength())]++;
    }
    for (int i = 0; i < listed.GetSize(); ++i) {
        const std::vector<unsigned short> id(listed[i].GetCStr(), listed[i].GetCStr() + listed[i].GetLength());
        FUZZ_CHECK(ids[id]-- > 0);
    }
    FUZZ_CHECK(store.Close() == 1);
    FUZZ_CHECK(MasterRows(path) == 4);  // the sentinel, the table, its index, sqlite_sequence
    return 0;
}
