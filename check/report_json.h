// The report as one JSON document, for programs. The only file that
// includes the JSON library; the several-account reports add to the
// documents made here.
#pragma once

#include <nlohmann/json.hpp>

#include "check_options.h"
#include "check_run.h"

nlohmann::json WarningJson(const Warning &w);

// The report of one judgement, as the account adopted.
nlohmann::json JsonOf(const Options &options, const Run &run);

// The document as text: every string converted from the system's code page
// to UTF-8 (what PowerShell's ConvertFrom-Json reads); bytes no code page
// maps are replaced rather than fatal.
std::string JsonText(const nlohmann::json &document);

void PrintJson(const Options &options, const Run &run);
