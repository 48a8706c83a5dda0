// The prompts for a packer and a transfer protocol: the numbered lists of the
// site's entries and the caller's choice, stored in the caller's record.
#pragma once

#include <string>

// offerAlwaysAsk adds "[0] Always ask". A choice of another packer discards
// the pending archive, which was made with the other one. A caller who has
// gone leaves the stored choice as it was.
void ChooseProtocol(bool offerAlwaysAsk);
void ChoosePacker(bool offerAlwaysAsk);
// The mail format, text file, QWK packet or Blue Wave packet; asked only
// where the site offers packets (QwkId), Blue Wave among them when the id
// has at least two characters. Another format discards the pending archive.
void ChooseMailFormat();
std::string MailFormatName();
void ListProtocols();
void ListPackers();
