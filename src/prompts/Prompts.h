// The prompts for a packer and a transfer protocol: the numbered lists of the
// site's entries and the caller's choice, stored in the caller's record.
#pragma once

#include <string>

// offerAlwaysAsk adds "[0] Always ask". A choice of another packer discards
// the pending archive, which was made with the other one. A caller who has
// gone leaves the stored choice as it was.
void ChooseProtocol(bool offerAlwaysAsk);
void ChoosePacker(bool offerAlwaysAsk);
// The mail format, text file or QWK packet; asked only where the site offers
// QWK packets (QwkId). Another format discards the pending archive.
void ChooseMailFormat();
std::string MailFormatName();
void ListProtocols();
void ListPackers();
