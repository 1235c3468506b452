#pragma once

// The maker's addresses the program uses: the update service and the web pages of the menu and the
// About box. They come from the "support" section of ":/appsettings.json"; an empty update service
// address means no update service (checks then report that none is configured and reach nobody).
#include <QString>

struct SupportAddresses {
    QString updateServiceUrl;  // "update_service_url"
    QString webSiteUrl;        // "web_site_url"
    QString supportUrl;        // "support_url"
    QString userGuideUrl;      // "user_guide_url"
    QString faqUrl;            // "faq_url"
    QString productPageUrl;    // "product_page_url"
};

// The configured addresses (read once), or the ones set with SetSupportAddresses.
SupportAddresses CurrentSupportAddresses();
// Replaces the addresses for the rest of the process (tests point the update service at a fake).
void SetSupportAddresses(const SupportAddresses& addresses);
