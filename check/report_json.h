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

void PrintJson(const Options &options, const Run &run);
