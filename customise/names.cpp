// The fighters' and items' names.
#include "customise/names.h"

// Gives fighters 0 to 15 numbered names, "Fighter 1" for 0, and no item names.
std::string fighter_name(int fighter)
{
    if (fighter < 0 || fighter > 15)
        return "";
    return "Fighter " + std::to_string(fighter + 1);
}

bool item_name(int, int, std::string&, std::string&)
{
    return false;
}
