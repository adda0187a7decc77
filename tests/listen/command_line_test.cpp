// rillex-listen's command line and its broker address: what it takes, and
// the message for what it cannot use.
#include <gtest/gtest.h>

#include "broker.h"
#include "listen_options.h"

namespace {

using namespace listener;

TEST(ListenCommandLine, BrokerAddresses) {
  struct address_case {
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* vhost;
  };
  for (auto c : {
           address_case{"amqps://anonymous:anonymous@datamart.invalid/", true, "datamart.invalid", 5671,
                        "anonymous", "anonymous", "/"},
           address_case{"amqps://u:p%40ss@localhost:26925/%2F", true, "localhost", 26925, "u", "p@ss", "/"},
           address_case{"amqp://h", false, "h", 5672, "anonymous", "anonymous", "/"},
           address_case{"amqps://x@h/hydro", true, "h", 5671, "x", "", "hydro"},
           address_case{"amqps://[::1]:5000/", true, "::1", 5000, "anonymous", "anonymous", "/"},
       }) {
    std::string error;
    auto a = read_broker_address(c.url, error);
    ASSERT_TRUE(a) << c.url << ": " << error;
    EXPECT_EQ(a->tls, c.tls) << c.url;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->user, c.user) << c.url;
    EXPECT_EQ(a->password, c.password) << c.url;
    EXPECT_EQ(a->vhost, c.vhost) << c.url;
  }
  for (const char* bad : {"https://host/", "amqps://", "amqps://h:0/", "amqps://h:99999/",
                          "amqps://h:x/", "amqps://h /", "amqps://u:%zz@h/", "amqps://[::1/"}) {
    std::string error;
    EXPECT_FALSE(read_broker_address(bad, error)) << bad;
    EXPECT_NE(error.find("--broker"), std::string::npos) << bad;
  }
}

TEST(ListenCommandLine, OptionsAndTheirFaults) {
  std::string error;
  auto c = parse_command_line({"a/2026_flows.cfg", "--source", "https://m.example.org/", "b/2025_flows.cfg",
                               "--queue", "q_anonymous.mine", "--ca-file", "ca.pem"},
                              error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->configurations, (std::vector<std::string>{"a/2026_flows.cfg", "b/2025_flows.cfg"}));
  EXPECT_EQ(c->source, "https://m.example.org");
  EXPECT_EQ(c->broker, default_broker);
  EXPECT_EQ(c->queue, "q_anonymous.mine");
  struct fault_case {
    std::vector<std::string> args;
    const char* words;
  };
  for (const auto& f : {fault_case{{}, "no configuration"},
                        fault_case{{"a.cfg", "--jobs", "2"}, "unknown option --jobs"},
                        fault_case{{"a.cfg", "--broker"}, "--broker needs a value"},
                        fault_case{{"a.cfg", "--source", "ftp://x"}, "--source must be"},
                        fault_case{{"a.cfg", "--source", "https://x.invalid/<y>"}, "--source must be"},
                        fault_case{{"a.cfg", "--queue", "two words"}, "--queue takes"}}) {
    EXPECT_FALSE(parse_command_line(f.args, error)) << f.words;
    EXPECT_NE(error.find(f.words), std::string::npos) << error;
  }
}

}  // namespace
