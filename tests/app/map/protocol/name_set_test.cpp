// Name sets: every text of a decode shares one block sized from the message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/vmap_data_message.h"
#include "wire.h"

using namespace _tavmo_vi;

namespace {

class NameSet : public CVMemLeakCheck {
protected:
    void SetUp() override {
        CVMemLeakCheck::SetUp();
        memset(&m_names, 0, sizeof(m_names));
    }
    void TearDown() override {
        nanopb_release_repeated_all_name_message(&m_names);
        CVMemLeakCheck::TearDown();
    }
    bool Decode(const std::string& bytes) {
        return nanopb_decode_repeated_all_name_message(bytes.data(), static_cast<int>(bytes.size()), &m_names);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        const auto* list = static_cast<const CVPbSlotArray*>(m_names.name.arg);
        for (int i = 0; list && i < list->GetSize(); ++i) out.push_back(static_cast<const char*>(list->GetAt(i).arg));
        return out;
    }

    _pb_vevedu_vectordata_AllNameMessage m_names;
};

std::string Encoded(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += wire::LenField(1, n);
    return out;
}

TEST_F(NameSet, EveryTextComesBackInOrder) {
    const std::string big(100000, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"mixed lengths", Encoded({"Elm Road", "", big, "Caf\xc3\xa9 Nord", ""}),
         {"Elm Road", "", big, "Caf\xc3\xa9 Nord", ""}},
        {"unknown fields between names",
         wire::VarintField(2, 7) + wire::LenField(1, "a") + wire::LenField(3, "skip") + wire::LenField(1, "b"),
         {"a", "b"}},
        // A one-byte varint in the name field takes two message bytes and
        // two block bytes: the block is used to its last byte.
        {"texts filling the block", std::string("\x08\x41\x08\x42\x08\x43", 6), {"A", "B", "C"}},
        {"only empty names", Encoded({"", "", ""}), {"", "", ""}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Decode(c.bytes)) << c.what;
        EXPECT_EQ(Names(), c.names) << c.what;
        nanopb_release_repeated_all_name_message(&m_names);
        EXPECT_EQ(m_names.name.arg, nullptr) << c.what;
    }
}

TEST_F(NameSet, AMessageWithoutNamesLeavesNoList) {
    ASSERT_TRUE(Decode(wire::VarintField(2, 1)));
    EXPECT_EQ(m_names.name.arg, nullptr);
}

TEST_F(NameSet, ADecodeIntoAHeldSetReplacesIt) {
    ASSERT_TRUE(Decode(Encoded({"old", "older"})));
    ASSERT_TRUE(Decode(Encoded({"new"})));
    EXPECT_EQ(Names(), std::vector<std::string>{"new"});
}

// The leak check of the fixture shows that a failed decode still releases
// every block: cut inside a long name, or an allocation (list, text block,
// slot array) failing.
TEST_F(NameSet, FailedDecodesReleaseEverything) {
    const std::string bytes = Encoded({"first", std::string(5000, 'y'), "last"});
    EXPECT_FALSE(Decode(bytes.substr(0, 2000)));
    nanopb_release_repeated_all_name_message(&m_names);
    for (long fail = 1; fail <= 3; ++fail) {
        CVMem::SetFailAfter(fail);
        EXPECT_FALSE(Decode(bytes)) << "allocation " << fail;
        CVMem::SetFailAfter(0);
        nanopb_release_repeated_all_name_message(&m_names);
        EXPECT_EQ(m_names.name.arg, nullptr);
    }
    ASSERT_TRUE(Decode(bytes));
    EXPECT_EQ(Names().size(), 3u);
}

}  // namespace
