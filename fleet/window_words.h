// The fleet window's words, in Chinese and in the dialog's style, for what the engine tells in types: a
// terminal's result, why a target or a whole list is refused, where a target was named, its device type, how the
// addresses of a scan ended.
// halvanectl words the same types in English (target_validation.h, target_loader.h, target_result.h). UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "commission.h"
#include "commission_plan.h"
#include "operation_inputs.h"
#include "scan.h"
#include "target.h"
#include "target_loader.h"
#include "target_result.h"

// Why nothing is sent to a target: "与第3行的IP重复!". A fault of no known kind (a journal written before
// faults were recorded) gives `recorded`, the words it was kept with.
std::string WindowFaultWords(const TargetFault& fault, const std::string& recorded = {});

// Why a target was not started: "失败3台后停止，未执行", "“修改配置”失败，未执行".
std::string WindowSkipWords(SkipReason reason, std::size_t haltedAfter, Step failedStep = Step::Verify);


// A door value unchanged: the terminal held it already, nothing was written.
inline constexpr std::string_view kDoorUnchangedWords = "参数未变，无需修改";

// The result column: the dialog's words with the code ("系统验证成功! (0)"), what this side knows beyond
// the code, or why the target did not run.
std::string WindowResultWords(const TargetResult& result);

// A terminal's state after a job: 成功, 失败, 跳过, 无效, 不明.
std::string_view WindowStatusWords(TargetStatus status);

// Whether the terminal came back after its restart: 已回连, 未回连; empty when nobody waited.
std::string_view WindowBackWords(BackStatus back);
// The same with the seconds it took to come back: "已回连 3.2 秒".
std::string WindowReturnWords(BackStatus back, double backAfterSeconds);

// One step of a commission in the list's words: the step's result words ("同步成功! (0)"), kDoorUnchangedWords,
// why it did not run, the terminal's return for the wait ("已回连 3.2 秒"), why a refused terminal ran none.
std::string WindowStepOutcomeWords(const CommissionResult& whole, const StepResult& step);

// Seconds as the list shows them: "3.2 秒".
std::string WindowSeconds(double seconds);

// Where the target was named: "名单.csv 第7行", "添加", "扫描".
std::string WindowSourceWords(const Target& target);

// The dialog's name of a device type given as code or name ("单元门口机"); "未知类型 (x)" for any other text.
std::string WindowTypeWords(std::string_view typeText);

// Why a list cannot be imported: "名单.csv 第1行: 表头中没有IP列!".
std::string WindowListFaultWords(const ListFault& fault, std::string_view fileLabel);

// Why a job's shared input cannot be taken, in the dialog's words: "参数错误!", "升级文件不存在!<path>".
std::string WindowInputWords(Operation operation, const InputFault& fault);

// The progress of a target done by an earlier run of the job: nothing moved now, all of it before.
inline constexpr std::string_view kDoneEarlierWords = "已完成（之前）";

// How the probed addresses of a finished scan ended other than with a terminal, the counts that are not 0:
// "拒绝连接 250，无应答 3，无ARP应答 2，已连接未应答 1"; empty when every probed address was a terminal.
std::string WindowSweepCountsWords(const SweepResult& sweep);

// How many addresses a finished scan could not probe truly and why (SweepShortfall's words for the window):
// "57 个地址未能如实探测：无路由 56，本机拒绝 1（本机没有可用的套接字、缓冲区或端口）"; empty when it probed
// every address truly.
std::string WindowSweepShortfallWords(const SweepResult& sweep);

// The window's name of commissioning a building in one job.
inline constexpr std::string_view kCommissionLabel = "一键开通";
// What a commission does, as its question names it: "一键开通（设备验证、设置房号）".
std::string WindowPlanWords(const Plan& plan);
// The question before a job that changes terminals, naming what it does and on how many:
// "将对 3 台终端执行 设备重启（另有 2 台已在之前完成，不再发送），是否继续？"; doneEarlier and held are said
// only when not 0.
std::string WindowJobQuestion(std::string_view what, std::size_t count, std::size_t doneEarlier, std::size_t held);
// The dialog's label of an address part: "区", "栋", "单元", "房号", "设备编号".
const char* AddressPartLabel(AddressPart part);
