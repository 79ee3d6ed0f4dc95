// The password file a display's settings name: its first line is the password, and no reason given for a
// file that cannot be used holds a byte of it.
#include "platform/settings/SettingsReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace settings_test {
namespace {

struct PasswordFileCase {
    const char* name;
    std::optional<QByteArray> content; // absent: no file at all
    std::optional<std::string> password; // absent: refused
    const char* reason; // in the error when refused
};

class PasswordFiles : public ::testing::TestWithParam<PasswordFileCase> { };

TEST_P(PasswordFiles, FirstLineIsThePasswordAndNoReasonShowsIt)
{
    const PasswordFileCase& row = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("password"));
    if (row.content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*row.content);
    }
    const auto read = platform::settings::readPasswordFile(path.toStdString());
    EXPECT_EQ(read.password, row.password);
    if (!row.password) {
        EXPECT_NE(read.error.find(row.reason), std::string::npos) << read.error;
        EXPECT_NE(read.error.find(path.toStdString()), std::string::npos) << read.error;
        EXPECT_EQ(read.error.find("second-line-secret"), std::string::npos) << read.error;
    }
}

const PasswordFileCase kPasswordFiles[] = {
    {"OneLine", QByteArray("s3cret"), "s3cret", nullptr},
    {"OnlyTheFirstOfSeveralLines", QByteArray("s3cret\nsecond-line-secret\n"), "s3cret", nullptr},
    {"WrittenOnWindows", QByteArray("s3cret\r\n"), "s3cret", nullptr},
    {"BlanksArePartOfIt", QByteArray(" s3 cret \n"), " s3 cret ", nullptr},
    {"EmptyFirstLine", QByteArray("\nsecond-line-secret\n"), std::nullopt, "has no password on its first line"},
    {"NoFile", std::nullopt, std::nullopt, "cannot read the MQTT password file"},
};

INSTANTIATE_TEST_SUITE_P(Contents, PasswordFiles, ::testing::ValuesIn(kPasswordFiles),
    [](const ::testing::TestParamInfo<PasswordFileCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace settings_test
