// Contactless bank card: activation and the number record.
#include <cstring>
#include <vector>

#include "sim_api.h"

namespace {

// Luhn check: walking from the rightmost digit, every second digit is doubled and 9 is taken off
// when the result exceeds 9; the number is valid when the sum is a multiple of 10. For "18": 8 + 2
// = 10, valid.
bool luhnValid(const std::string& digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice && (d *= 2) > 9) d -= 9;
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

using SimBankTest = SimTest;

TEST_F(SimBankTest, RecordCarriesNumberAndExpiry) {
  openPort();
  char record[KELBO_BANK_RECORD_SIZE];
  EXPECT_EQ(KELBO_ERR_NOT_ACTIVATED, sim.ZRD_BC_Read_Content(record));
  EXPECT_EQ(4u, activate(18).size());
  // Filling with 'x' means the terminators read at 792 and 872 must have been written by the call.
  std::memset(record, 'x', sizeof record);
  ASSERT_EQ(KELBO_OK, sim.ZRD_BC_Read_Content(record));
  const std::string number(record + 792);
  EXPECT_EQ("6200000000000005", number);
  EXPECT_TRUE(luhnValid(number));
  EXPECT_EQ("12/30", std::string(record + 872));
  EXPECT_EQ(KELBO_ERR_PARAM, sim.ZRD_BC_Read_Content(nullptr));
}

}  // namespace
