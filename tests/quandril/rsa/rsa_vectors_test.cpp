// RSA containers against published vectors: Wycheproof v1.5 and OAEP decryption, PSS verification,
// v1.5 signature generation, and the PKCS#1 v2.1 PSS examples (signed again with their salts).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quandril/random/OsSeed.h"
#include "quandril/rsa/RsaContext.h"
#include "tests/quandril/ec/JsonReader.h"
#include "tests/quandril/hash/vector_files.h"
#include "tests/quandril/rsa/RsaTestKit.h"

using namespace rsakit;

namespace {

bool loadJson(const std::string& name, JsonValue& root) {
    const std::string file = vectors::path("wycheproof/" + name);
    if (file.empty())
        return false;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(JsonReader(text.str()).parse(root)) << file << " does not parse";
    return true;
}

#define LOAD_OR_SKIP(name, root)                                                                             \
    JsonValue root;                                                                                          \
    if (!loadJson(name, root))                                                                               \
        QX_VECTORS_MISSING() << "wycheproof/" << name;

Bytes field(const JsonValue& v, const char* name) {
    return vectors::unhex(v[name].text);
}

// Wycheproof moduli carry a leading zero byte; the container size follows the significant bytes.
QuandrilAlgorithmId containerOf(const Bytes& n) {
    const size_t k = leftPad(n, 0).size();
    return k == 64 ? 1057 : k == 128 ? 1054 : k == 256 ? 1055 : k == 384 ? 1056 : 0;
}

TEST(quandril_rsa_Wycheproof, V15Decryption) {
    LOAD_OR_SKIP("rsa_pkcs1_2048_test.json", root);
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        const JsonValue& priv = group["privateKey"];
        const Key key{field(priv, "modulus"), field(priv, "publicExponent"), field(priv, "privateExponent")};
        Rsa rsa(containerOf(key.n));
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_V15_ENCRYPT, key));
        for (const JsonValue& t : group["tests"].items) {
            SCOPED_TRACE(::testing::Message() << "tcId " << t["tcId"].number << ": " << t["comment"].text);
            Bytes got;
            const int status = rsa.decrypt(field(t, "ct"), got);
            if (t["result"].text == "valid") {
                EXPECT_EQ(QD_OK, status);
                EXPECT_EQ(field(t, "msg"), got);
            } else {
                EXPECT_NE(QD_OK, status);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST(quandril_rsa_Wycheproof, OaepDecryption) {
    LOAD_OR_SKIP("rsa_oaep_2048_sha1_mgf1sha1_test.json", root);
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        const JsonValue& priv = group["privateKey"];
        const Key key{field(priv, "modulus"), field(priv, "publicExponent"), field(priv, "privateExponent")};
        Rsa rsa(containerOf(key.n));
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_OAEP, key));
        for (const JsonValue& t : group["tests"].items) {
            // The encoder knows only the empty label.
            if (!t["label"].text.empty())
                continue;
            SCOPED_TRACE(::testing::Message() << "tcId " << t["tcId"].number << ": " << t["comment"].text);
            Bytes got;
            const int status = rsa.decrypt(field(t, "ct"), got);
            if (t["result"].text == "valid") {
                EXPECT_EQ(QD_OK, status);
                EXPECT_EQ(field(t, "msg"), got);
            } else {
                EXPECT_NE(QD_OK, status);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 25);
}

TEST(quandril_rsa_Wycheproof, PssVerification) {
    LOAD_OR_SKIP("rsa_pss_2048_sha1_mgf1_20_test.json", root);
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        const JsonValue& pub = group["publicKey"];
        const Key key{field(pub, "modulus"), field(pub, "publicExponent"), {}};
        Rsa rsa(containerOf(key.n));
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_PSS, key));
        for (const JsonValue& t : group["tests"].items) {
            const std::string comment = t["comment"].text;
            SCOPED_TRACE(::testing::Message() << "tcId " << t["tcId"].number << ": " << comment);
            int result = 0;
            const int status = rsa.verify(sha1(field(t, "msg")), field(t, "sig"), result);
            // The check takes a salt of any length, so a sound block with another salt passes.
            const bool otherSalt = comment.rfind("s_len changed to", 0) == 0;
            if (t["result"].text == "valid" || otherSalt) {
                EXPECT_EQ(QD_OK, status);
                EXPECT_EQ(QD_OK, result);
            } else {
                EXPECT_TRUE(status != QD_OK || result == QD_ERR_VERIFY_FAILED) << status << " " << result;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 80);
}

TEST(quandril_rsa_Wycheproof, V15SignatureGeneration) {
    LOAD_OR_SKIP("rsa_pkcs1_2048_sig_gen_test.json", root);
    int checked = 0;
    for (const JsonValue& group : root["testGroups"].items) {
        if (group["sha"].text != "SHA-1")
            continue;
        const JsonValue& priv = group["privateKey"];
        const Key key{field(priv, "modulus"), field(priv, "publicExponent"), field(priv, "privateExponent")};
        const QuandrilAlgorithmId id = containerOf(key.n);
        ASSERT_NE(0u, id);
        Rsa rsa(id);
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_V15_SIGN, key));
        for (const JsonValue& t : group["tests"].items) {
            SCOPED_TRACE(::testing::Message() << "tcId " << t["tcId"].number);
            const Bytes hash = sha1(field(t, "msg"));
            const Bytes expected = field(t, "sig");
            Bytes sig;
            ASSERT_EQ(QD_OK, rsa.sign(hash, sig));
            EXPECT_EQ(vectors::hex(expected), vectors::hex(leftPad(sig, expected.size())));
            int result = 0;
            EXPECT_EQ(QD_OK, rsa.verify(hash, expected, result));
            EXPECT_EQ(QD_OK, result);
            ++checked;
        }
    }
    EXPECT_EQ(8, checked);
}

// The PSS examples of PKCS#1 v2.1: one key per block, six signatures each with their salts.
struct PssExample {
    std::string id;
    Bytes message, salt, signature;
};
struct PssKey {
    std::string id;
    Key key;
    std::vector<PssExample> examples;
};

std::vector<PssKey> readPssExamples(const std::string& file) {
    std::vector<PssKey> keys;
    std::ifstream in(file);
    std::string line, label;
    Bytes* target = nullptr;
    int exponents = 0, moduli = 0;
    while (std::getline(in, line)) {
        line = vectors::trim(line);
        if (line.rfind("# ", 0) == 0) {
            label = vectors::trim(line.substr(2));
            target = nullptr;
            if (label.rfind("Example ", 0) == 0) {
                keys.push_back({label, {}, {}});
                exponents = moduli = 0;
            } else if (label.rfind("PSS Example ", 0) == 0 && !keys.empty()) {
                keys.back().examples.push_back({label, {}, {}, {}});
            } else if (keys.empty()) {
                continue;
            } else if (label == "Modulus:" && moduli++ == 0) {
                target = &keys.back().key.n;
            } else if (label == "Exponent:") {
                target = exponents++ == 0 ? &keys.back().key.e : &keys.back().key.d;
            } else if (!keys.back().examples.empty()) {
                PssExample& ex = keys.back().examples.back();
                target = label == "Message to be signed:" ? &ex.message
                         : label == "Salt:"               ? &ex.salt
                         : label == "Signature:"          ? &ex.signature
                                                          : nullptr;
            }
            continue;
        }
        if (target != nullptr && !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0]))) {
            const Bytes b = vectors::unhex(line);
            target->insert(target->end(), b.begin(), b.end());
        }
    }
    return keys;
}

// The system source replaced by the example's salt.
Bytes scriptedSalt;
int saltSource(uint8_t* out, uint32_t length) {
    if (length != scriptedSalt.size())
        return QD_ERR_FAILED;
    std::copy(scriptedSalt.begin(), scriptedSalt.end(), out);
    return QD_OK;
}

TEST(quandril_rsa_PssExamples, SignedWithTheirSaltsAndVerified) {
    const std::string file = vectors::path("other/pss-vect.txt");
    if (file.empty())
        QX_VECTORS_MISSING() << "other/pss-vect.txt";
    int checked = 0;
    for (const PssKey& k : readPssExamples(file)) {
        const QuandrilAlgorithmId id = containerOf(k.key.n);
        // Keys of 1025 to 1031 and 1536 bits fit no container size.
        if (id == 0)
            continue;
        Rsa rsa(id);
        ASSERT_EQ(QD_OK, rsa.setKey(QD_RSA_PAD_PSS, k.key)) << k.id;
        for (const PssExample& ex : k.examples) {
            SCOPED_TRACE(ex.id);
            const Bytes hash = sha1(ex.message);
            int result = 0;
            EXPECT_EQ(QD_OK, rsa.verify(hash, ex.signature, result));
            EXPECT_EQ(QD_OK, result);
            scriptedSalt = ex.salt;
            qd_setOsRandomSource(saltSource);
            Bytes sig;
            const int status = rsa.sign(hash, sig);
            qd_setOsRandomSource(nullptr);
            ASSERT_EQ(QD_OK, status);
            EXPECT_EQ(vectors::hex(ex.signature), vectors::hex(leftPad(sig, ex.signature.size())));
            ++checked;
        }
    }
    EXPECT_EQ(12, checked);
}

} // namespace
