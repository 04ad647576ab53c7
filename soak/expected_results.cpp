// The expected-result table. Rules it follows:
// - command port: -1 no connection; -2 once connected, when a send fails, the reply does not arrive in full
//   within the waits, or the status word is not 1; the time synchronisation gives -3 when its 16-byte time
//   record did not go out in full;
// - the door record (door get) is the whole reply, without a status word: a bad status word cannot reach it;
// - the door-open message is sent and not answered: 0 once the frame went out, whatever the terminal does next;
// - the card messages: 0 for a whole 104-byte reply with the success marker, -2 for a whole reply without
//   it, -3 when the reply did not arrive in full (closed, reset, or 3 s without a byte).
// The simulator applies drawn faults once the code is known: after the 72-byte command header, after the
// whole message frame. So "refuse" is a reset at that point and "close-after-header" a close.
#include "expected_results.h"

#include <map>

using protocol::TimeRecord;

namespace soak {
namespace {

using sim::Fault;
using sim::MakeFaultPlan;

// The dialog's words, operation by operation: success, no connection, failure.
struct Words {
  std::string_view success, noConnection, failure;
};

const std::map<Operation, Words>& DialogWords() {
  static const std::map<Operation, Words> words = {
      {Operation::Verify, {"系统验证成功!", "连接验证失败!", "连接验证失败!"}},
      {Operation::SetAddress, {"设置成功!", "连接终端失败!", "设置失败!"}},
      {Operation::SyncTime, {"同步成功!", "连接终端失败!", "同步失败!"}},
      {Operation::EnableFtp, {"设置成功!", "连接终端失败!", "设置失败!"}},
      {Operation::Reset, {"复位成功!", "连接终端失败!", "复位失败!"}},
      {Operation::Reboot, {"重启成功!", "连接终端失败!", "重启失败!"}},
      {Operation::UpgradeSoftware, {"软件升级已启动，请等待终端完成升级!", "连接终端失败!", "软件升级失败!"}},
      {Operation::UpgradeNetwork, {"网络配置表升级成功!", "连接终端失败!", "网络配置表升级失败!"}},
      {Operation::DoorGet, {"", "连接终端失败!", "获取失败!"}},
      {Operation::DoorSet, {"设置成功!", "连接终端失败!", "设置失败!"}},
      {Operation::Unlock, {"开锁成功!", "连接设备失败!", "开锁失败!"}},
      {Operation::AddCard, {"添加卡成功!", "连接设备失败!", "添加卡失败!"}},
      {Operation::DeleteCard, {"删除卡成功!", "连接设备失败!", "删除卡失败!"}},
  };
  return words;
}

enum class Shape { StatusWord, TimeRecord, DoorRecord, DoorOpen, Card };

Shape ShapeOf(Operation operation) {
  switch (operation) {
    case Operation::SyncTime: return Shape::TimeRecord;
    case Operation::DoorGet: return Shape::DoorRecord;
    case Operation::Unlock: return Shape::DoorOpen;
    case Operation::AddCard:
    case Operation::DeleteCard: return Shape::Card;
    default: return Shape::StatusWord;
  }
}

using Codes = std::vector<std::int32_t>;

// Fault name → codes, one column per shape of exchange.
struct Row {
  std::string_view fault;
  Codes statusWord, timeRecord, doorRecord, doorOpen, card;
};

// A reset or a close right after the header may meet the time record still on its way out: -3 or -2.
const Row kTable[] = {
    //  fault                 status word   time record   door record   door open   card
    {"none",                  {0},          {0},          {0},          {0},        {0}},
    {"refuse",                {-2},         {-2, -3},     {-2},         {0},        {-3}},
    {"silent",                {-2},         {-2},         {-2},         {0},        {-3}},
    {"close-after-header",    {-2},         {-2, -3},     {-2},         {0},        {-3}},
    {"bad-status",            {-2},         {-2},         {0},          {0},        {-2}},
    {"reply-in-pieces",       {0},          {0},          {0},          {0},        {0}},
    {"short-reply",           {-2},         {-2},         {-2},         {0},        {-3}},
    {"trickle",               {0},          {0},          {0},          {0},        {0}},
    {"read-nothing",          {-2},         {-2},         {-2},         {0},        {-3}},
    {"no-marker",             {0},          {0},          {0},          {0},        {-2}},
    {"delay",                 {0},          {0},          {0},          {0},        {0}},
    {"extra-bytes",           {0},          {0},          {0},          {0},        {0}},
};

}  // namespace

std::vector<sim::FaultPlan> SoakFaultPlans() {
  return {
      MakeFaultPlan(Fault::None),
      MakeFaultPlan(Fault::Refuse),
      MakeFaultPlan(Fault::Silent),
      MakeFaultPlan(Fault::CloseAfterHeader),
      MakeFaultPlan(Fault::BadStatus, 0),
      MakeFaultPlan(Fault::ReplyInPieces, 0, 0, 30),
      MakeFaultPlan(Fault::ShortReply, 0, 2),
      MakeFaultPlan(Fault::Trickle, 0, 0, 2),
      MakeFaultPlan(Fault::ReadNothing),
      MakeFaultPlan(Fault::NoMarker),
      MakeFaultPlan(Fault::Delay, 0, 0, 100),
      MakeFaultPlan(Fault::ExtraBytes, 0, 4),
  };
}

bool ExpectedFor(Operation operation, std::string_view fault, ExpectedResult& expected) {
  const auto words = DialogWords().find(operation);
  if (words == DialogWords().end()) return false;
  for (const Row& row : kTable) {
    if (row.fault != fault) continue;
    switch (ShapeOf(operation)) {
      case Shape::StatusWord: expected.codes = row.statusWord; break;
      case Shape::TimeRecord: expected.codes = row.timeRecord; break;
      case Shape::DoorRecord: expected.codes = row.doorRecord; break;
      case Shape::DoorOpen: expected.codes = row.doorOpen; break;
      case Shape::Card: expected.codes = row.card; break;
    }
    // Every code of a row has the same outcome, so one set of words.
    const std::int32_t code = expected.codes.front();
    expected.words = code == 0 ? words->second.success : code == -1 ? words->second.noConnection : words->second.failure;
    return true;
  }
  return false;
}

const std::vector<Operation>& SoakOperations() {
  static const std::vector<Operation> operations = {
      Operation::Verify,         Operation::SetAddress, Operation::SyncTime, Operation::EnableFtp, Operation::Reset,
      Operation::Reboot,         Operation::UpgradeSoftware, Operation::UpgradeNetwork, Operation::DoorGet,
      Operation::DoorSet,        Operation::Unlock,     Operation::AddCard,  Operation::DeleteCard,
  };
  return operations;
}

}  // namespace soak
