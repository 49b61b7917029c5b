// Text forms of the port settings, as stored in INI files and the registry.
#pragma once

#include "ComTypes.h"

#include <string>

namespace CPort {

// Reading compares case-insensitively in table order; a text that matches nothing gives the
// fallback named beside each function.
std::string BaudRateToStr(TBaudRate value);
TBaudRate StrToBaudRate(const std::string& text);            // br9600
std::string StopBitsToStr(TStopBits value);
TStopBits StrToStopBits(const std::string& text);            // sbOneStopBit
std::string DataBitsToStr(TDataBits value);
TDataBits StrToDataBits(const std::string& text);            // dbEight
std::string ParityToStr(TParityBits value);
TParityBits StrToParity(const std::string& text);            // prNone
std::string FlowControlToStr(TFlowControl value);
TFlowControl StrToFlowControl(const std::string& text);      // fcCustom
std::string DTRToStr(TDTRFlowControl value);
TDTRFlowControl StrToDTR(const std::string& text);           // dtrDisable
std::string RTSToStr(TRTSFlowControl value);
TRTSFlowControl StrToRTS(const std::string& text);           // rtsDisable
std::string BoolToStr(bool value);                           // "Yes", "No"
bool StrToBool(const std::string& text);                     // False

// Codes 33 to 127 as themselves, any other as "#" and the decimal code. Reading: "" gives 0,
// "#" with a number gives that code (EConvertError for a bad number), else the first character.
std::string CharToStr(char value);
char StrToChar(const std::string& text);

} // namespace CPort
