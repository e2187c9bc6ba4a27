// SPDX-License-Identifier: Apache-2.0
// The small pieces the station, quillon-records and quillon-flash share: URL, MAC match, paths.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MacMatch.h"
#include "PgUrl.h"
#include "RecordTarget.h"

namespace {

TEST(PgUrlTest, TakesTheFormsInUse) {
    CPgSettings s;
    QString error;
    ASSERT_TRUE(ParsePgUrl(QStringLiteral("postgresql://postgres@/line?host=/tmp/pg.x&port=5433"), s, error))
        << error.toStdString();
    EXPECT_EQ(s.host, QStringLiteral("/tmp/pg.x"));
    EXPECT_EQ(s.port, 5433);
    EXPECT_EQ(s.user, QStringLiteral("postgres"));
    EXPECT_EQ(s.database, QStringLiteral("line"));
    EXPECT_EQ(s.options, QStringLiteral("connect_timeout=5"));

    ASSERT_TRUE(ParsePgUrl(QStringLiteral("postgres://st%40tion:p%3Ass@db.example:6543/records?sslmode=require"),
                           s, error));
    EXPECT_EQ(s.user, QStringLiteral("st@tion"));
    EXPECT_EQ(s.password, QStringLiteral("p:ss"));
    EXPECT_EQ(s.host, QStringLiteral("db.example"));
    EXPECT_EQ(s.port, 6543);
    EXPECT_EQ(s.options, QStringLiteral("sslmode=require;connect_timeout=5"));

    ASSERT_TRUE(ParsePgUrl(QStringLiteral("postgresql://%2Fvar%2Frun%2Fpostgresql/records"), s, error));
    EXPECT_EQ(s.host, QStringLiteral("/var/run/postgresql"));
    EXPECT_EQ(s.port, -1);
}

TEST(PgUrlTest, RefusesWhatItCannotPassOnSafely) {
    CPgSettings s;
    QString error;
    for (const char* bad : {"postgresql://host/", "postgresql://host", "mysql://host/db",
                            "postgresql://host/db?port=0", "postgresql://host/db?port=x",
                            "postgresql://host/db?options=a%20b", "postgresql://host/db?sslmode=a%3Bhost=evil",
                            "postgresql://host/db?bad%20key=1"}) {
        error.clear();
        EXPECT_FALSE(ParsePgUrl(QString::fromLatin1(bad), s, error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(MacMatchTest, StartsWithIgnoringCaseAndSeparators) {
    const QString mac = QStringLiteral("00:1A:2B:3C:4D:5E");
    EXPECT_TRUE(MacStartsWith(mac, QString()));
    EXPECT_TRUE(MacStartsWith(mac, QStringLiteral("001a")));
    EXPECT_TRUE(MacStartsWith(mac, QStringLiteral("00-1a-2B.3c")));
    EXPECT_TRUE(MacStartsWith(QStringLiteral("001a.2b3c.4d5e"), QStringLiteral("00:1A:2B:3C:4D:5E")));
    EXPECT_FALSE(MacStartsWith(mac, QStringLiteral("1a")));
    EXPECT_FALSE(MacStartsWith(mac, QStringLiteral("00:1A:2B:3C:4D:5E:00")));
    EXPECT_FALSE(MacStartsWith(mac, QStringLiteral("00 1a")));
}

class CEnvironment {
  public:
    explicit CEnvironment(const char* name) : m_name(name) {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        if (m_had) m_value = value;
    }
    ~CEnvironment() {
        if (m_had) {
            ::setenv(m_name, m_value.c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    CEnvironment(const CEnvironment&) = delete;
    CEnvironment& operator=(const CEnvironment&) = delete;

  private:
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

TEST(RecordTargetTest, StateFolderFromSystemdThenXdgThenHome) {
    CEnvironment state("STATE_DIRECTORY"), xdg("XDG_STATE_HOME"), home("HOME");
    ::setenv("HOME", "/home/op", 1);
    ::setenv("STATE_DIRECTORY", "/var/lib/quillon:/var/lib/other", 1);
    ::setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(DefaultRecordTarget(), QStringLiteral("/var/lib/quillon/records.sqlite"));
    ::unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(DefaultRecordTarget(), QStringLiteral("/x/state/quillon/records.sqlite"));
    ::setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(DefaultRecordTarget(), QStringLiteral("/home/op/.local/state/quillon/records.sqlite"));
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(DefaultRecordTarget(), QStringLiteral("/home/op/.local/state/quillon/records.sqlite"));

    EXPECT_EQ(JournalPathFor(QStringLiteral("/srv/line/records.sqlite"), QStringLiteral("st-1")),
              QStringLiteral("/srv/line/journal-st-1.jsonl"));
    EXPECT_EQ(JournalPathFor(QStringLiteral("postgresql://db/line"), QStringLiteral("../evil/x")),
              QStringLiteral("/home/op/.local/state/quillon/journal-___evil_x.jsonl"));
}

}  // namespace
