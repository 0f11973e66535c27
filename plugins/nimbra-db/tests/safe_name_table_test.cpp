// The safe file name of an attachment against the table of cases that the front end's tests read too, so that
// the store and the page keep one definition.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "attachments.hpp"

namespace nimbra::db {
namespace {

TEST(SafeNameTableTest, EveryCaseOfTheSharedTableGivesItsName) {
  std::ifstream in(NIMBRA_SAFE_NAME_TABLE);
  ASSERT_TRUE(in) << "missing " << NIMBRA_SAFE_NAME_TABLE;
  const auto table = nlohmann::json::parse(in);
  ASSERT_EQ(table.at("maxChars").get<std::size_t>(), kAttachmentNameMaxChars);
  const auto& cases = table.at("cases");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const auto input = c.at("input").get<std::string>();
    EXPECT_EQ(safe_file_name(input), c.at("output").get<std::string>()) << input;
  }
}

}  // namespace
}  // namespace nimbra::db
