// The two announcement formats read strictly, and every malformed message
// refused with its reason rather than guessed at.
#include "announcement.h"

#include <gtest/gtest.h>

#include <string>

#include "checksum.h"

namespace {

using namespace listener;
using std::chrono::sys_days;

constexpr const char* kTopic02 = "v02.post.20261217.WXO-DD.hydrometric.csv.ON.daily";
constexpr const char* kTopic03 = "v03.20261217.WXO-DD.hydrometric.csv.ON.daily";
constexpr const char* kRel =
    "20261217/WXO-DD/hydrometric/csv/ON/daily/ON_02HA003_daily_hydrometric.csv";

TEST(Announcement, V02LineWithItsSumAndPartsHeaders) {
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";  // of "abc"
  std::string refusal;
  auto a = read_announcement(
      kTopic02, std::string("20261217082014.381 https://datamart.invalid/ ") + kRel + "\n",
      {{"sum", "d," + md5}, {"parts", "1,2048,1,0,0"}, {"source", "WXO-DD"}}, refusal);
  ASSERT_TRUE(a) << refusal;
  EXPECT_EQ(a->format, announcement_format::v02);
  EXPECT_EQ(a->base_url, "https://datamart.invalid/");
  EXPECT_EQ(a->rel_path, kRel);
  EXPECT_EQ(a->method, checksum_method::md5);
  EXPECT_EQ(to_hex(a->digest), md5);
  EXPECT_EQ(a->size, 2048u);
  EXPECT_EQ(a->operation, file_operation::written);
  using namespace std::chrono;
  EXPECT_EQ(a->published, sys_days(year(2026) / 12 / 17) + hours(8) + minutes(20) + seconds(14) +
                              milliseconds(381));

  // Sums that check nothing, and the removals and links that fetch nothing.
  struct sum_case {
    const char* sum;
    checksum_method method;
    file_operation op;
  };
  for (auto c : {sum_case{"n,0cc175b9c0f1b6a831c399e269772661", checksum_method::none,
                          file_operation::written},
                 sum_case{"0,471", checksum_method::none, file_operation::written},
                 sum_case{"R,0", checksum_method::none, file_operation::removed},
                 sum_case{"L,abc", checksum_method::none, file_operation::linked}}) {
    auto b = read_announcement(kTopic02, std::string("20261217082014 https://host/ ") + kRel,
                               {{"sum", c.sum}}, refusal);
    ASSERT_TRUE(b) << c.sum << ": " << refusal;
    EXPECT_EQ(b->method, c.method) << c.sum;
    EXPECT_EQ(b->operation, c.op) << c.sum;
  }
}

TEST(Announcement, V03ObjectWithIdentityOrIntegritySizeAndFileOps) {
  // sha512 of "abc", in base64.
  const std::string sha =
      "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==";
  std::string refusal;
  auto a = read_announcement(
      kTopic03,
      std::string(R"({"pubTime": "20261217T082014.3Z", "baseUrl": "https://datamart.invalid/",)") +
          R"( "relPath": ")" + kRel + R"(", "integrity": {"method": "sha512", "value": ")" + sha +
          R"("}, "size": 512, "content": {"encoding": "utf-8", "value": "ID,Date\n"},)" +
          R"( "somethingNew": [1, 2.5e3, true, null]})",
      {}, refusal);
  ASSERT_TRUE(a) << refusal;
  EXPECT_EQ(a->format, announcement_format::v03);
  EXPECT_EQ(a->method, checksum_method::sha512);
  EXPECT_EQ(a->digest.size(), 64u);
  EXPECT_EQ(a->size, 512u);
  EXPECT_EQ(a->published.time_since_epoch().count() % 1000, 300);
  EXPECT_EQ(a->retrieve_path, "");

  for (const char* op : {R"({"remove": {}})", R"({"link": "x"})", R"({"rename": "y"})"}) {
    auto b = read_announcement(
        kTopic03,
        std::string(R"({"pubTime":"20261217T082014","baseUrl":"https://host/","relPath":"x",)") +
            R"("identity":{"method":"cod","value":"sha512"},"fileOp":)" + op + "}",
        {}, refusal);
    ASSERT_TRUE(b) << op << ": " << refusal;
    EXPECT_NE(b->operation, file_operation::written) << op;
    EXPECT_EQ(b->method, checksum_method::none) << op;
  }
}

TEST(Announcement, MessagesNotOfTheirFormatAreRefusedWithTheReason) {
  const std::string v02 = std::string("20261217082014 https://host/ ") + kRel;
  const std::string v03_head = R"({"pubTime":"20261217T082014","baseUrl":"https://host/","relPath":"x")";
  struct refused_case {
    const char* name;
    std::string topic, body;
    header_list headers;
    const char* reason;  // a part of the refusal
  };
  const refused_case cases[] = {
      {"too large", kTopic02, std::string(64 * 1024 + 1, 'a'), {}, "larger than 64 KB"},
      {"not UTF-8 in the body", kTopic02, v02 + "\xC3\x28", {}, "UTF-8"},
      {"overlong UTF-8", kTopic03, v03_head + ",\"a\":\"\xC0\xAF\"}", {}, "UTF-8"},
      {"not UTF-8 in a header", kTopic02, v02, {{"sum", "d,\xFF"}}, "UTF-8"},
      {"another topic", "v04.post.x", v02, {}, "topic"},
      {"two fields", kTopic02, "20261217082014 https://host/", {}, "three fields"},
      {"four fields", kTopic02, v02 + " extra", {}, "three fields"},
      {"two blanks", kTopic02, "20261217082014  https://host/ x", {}, "three fields"},
      {"bad time", kTopic02, std::string("2026121708201 https://host/ ") + kRel, {}, "publication time"},
      {"impossible date", kTopic02, std::string("20260231082014 https://host/ ") + kRel, {}, "publication time"},
      {"md5 not hex", kTopic02, v02, {{"sum", "d,zz0150983cd24fb0d6963f7d28e17f72"}}, "not hex"},
      {"md5 too short", kTopic02, v02, {{"sum", "d,9001"}}, "not hex"},
      {"sum without method", kTopic02, v02, {{"sum", "900150983cd24fb0"}}, "METHOD,VALUE"},
      {"parts size not a number", kTopic02, v02, {{"parts", "1,12x,1,0,0"}}, "size"},
      {"not JSON", kTopic03, "{pubTime: 1}", {}, "not JSON"},
      {"text after the object", kTopic03, v03_head + "} {}", {}, "not JSON"},
      {"a name twice", kTopic03, v03_head + R"(,"relPath":"y"})", {}, "not JSON"},
      {"a name twice in a nested object", kTopic03,
       v03_head + R"(,"identity":{"method":"cod","method":"md5","value":"x"}})", {}, "twice"},
      {"a byte order mark first", kTopic03, "\xEF\xBB\xBF" + v03_head + "}", {}, "not JSON"},
      {"a lone surrogate", kTopic03, v03_head + R"(,"a":"\ud800"})", {}, "not JSON"},
      {"an array", kTopic03, "[1]", {}, "not a JSON object"},
      {"relPath missing", kTopic03, R"({"pubTime":"20261217T082014","baseUrl":"https://host/"})", {},
       "relPath"},
      {"relPath a number", kTopic03, R"({"pubTime":"20261217T082014","baseUrl":"h","relPath":5})",
       {}, "relPath"},
      {"md5 not base64", kTopic03, v03_head + R"(,"identity":{"method":"md5","value":"!!!!"}})", {},
       "base64"},
      {"md5 of the wrong length", kTopic03,
       v03_head + R"(,"identity":{"method":"md5","value":"YWJj"}})", {}, "base64"},
      {"size not whole", kTopic03, v03_head + R"(,"size":1.5})", {}, "size"},
      {"size negative", kTopic03, v03_head + R"(,"size":-1})", {}, "size"},
      {"size with an exponent", kTopic03, v03_head + R"(,"size":1e3})", {}, "size"},
      {"size of 16 digits", kTopic03, v03_head + R"(,"size":1000000000000000})", {}, "size"},
      {"size beyond 64 bits", kTopic03, v03_head + R"(,"size":18446744073709551616})", {}, "size"},
      {"nested too deep", kTopic03, v03_head + ",\"a\":" + std::string(40, '[') +
                                        std::string(40, ']') + "}", {}, "not JSON"},
  };
  for (const auto& c : cases) {
    std::string refusal;
    EXPECT_FALSE(read_announcement(c.topic, c.body, c.headers, refusal)) << c.name;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
  }
}

TEST(Checksum, DigestsAndTheirTwoWritings) {
  checksum md5(checksum_method::md5);
  md5.take("a");
  md5.take("bc");
  EXPECT_EQ(to_hex(md5.finish()), "900150983cd24fb0d6963f7d28e17f72");
  checksum sha(checksum_method::sha512);
  sha.take("abc");
  EXPECT_EQ(to_hex(sha.finish()).substr(0, 16), "ddaf35a193617aba");

  EXPECT_EQ(from_base64("YWJj"), "abc");
  EXPECT_EQ(from_base64("YWI="), "ab");
  EXPECT_EQ(from_base64("YQ=="), "a");
  for (const char* bad : {"", "YWJ", "YW=j", "YR==", "Y===", "YWJ!", "====", " YWJ", "YQ==\r\n\r\n"})
    EXPECT_FALSE(from_base64(bad)) << bad;
  EXPECT_EQ(from_hex("00fF"), std::string("\x00\xff", 2));
  for (const char* bad : {"", "0", "0g"}) EXPECT_FALSE(from_hex(bad)) << bad;
}

}  // namespace
