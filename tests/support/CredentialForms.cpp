#include "support/CredentialForms.h"

#include <gtest/gtest.h>

namespace kwtest {

const QList<CredentialForm>& credentialForms()
{
    static const QList<CredentialForm> table{
        // Logins in URLs.
        {"https://jane:s3cret@ghcr.io/v2/x", {"s3cret"}, "https://***@ghcr.io/v2/x"},
        {"https://jane:pa/ss@w0rd@example.com/repo.git", {"pa/ss@w0rd"}, "https://***@example.com/repo.git"},
        {"git clone https://ghp_tok3n@github.com/a/b", {"ghp_tok3n"}, "git clone https://***@github.com/a/b"},
        {"Git clone HTTPS://jo:pw9x@host/r", {"pw9x"}, "Git clone HTTPS://***@host/r"},
        {"remote: https://jane:pa'ss9@repo.example.com/x.git", {"pa'ss9"}, "remote: https://***@repo.example.com/x.git"},
        // Headers.
        {"Authorization: Bearer eyJhbGciOi.J9", {"eyJhbGciOi.J9"}, "Authorization: Bearer ***"},
        {"authorization: token ghp_abc123", {"ghp_abc123"}, "authorization: token ***"},
        {"-H 'Authorization: Basic dXNlcjpwYXNz' https://api.example.com", {"dXNlcjpwYXNz"},
         "-H 'Authorization: Basic ***' https://api.example.com"},
        {"Authorization: Bearer abc1,def2;ghi3", {"abc1,def2;ghi3"}, "Authorization: Bearer ***"},
        {"{\"headers\": {\"Authorization\": \"Bearer eyJ.jsonHdr\", \"Accept\": \"*/*\"}}", {"eyJ.jsonHdr"},
         "{\"headers\": {\"Authorization\": \"Bearer ***\", \"Accept\": \"*/*\"}}"},
        {"Cookie: laravel_session=c00kie1; XSRF-TOKEN=xsrf9tok", {"c00kie1", "xsrf9tok"}, "Cookie: ***"},
        {"< Set-Cookie: session=setc00k; path=/; httponly", {"setc00k"}, "< Set-Cookie: ***"},
        {"curl -H \"Cookie: sid=qu0tedc\" https://example.com", {"qu0tedc"},
         "curl -H \"Cookie: ***\" https://example.com"},
        {"curl -H 'X-Api-Key: k3yvalue' https://api.example.com", {"k3yvalue"},
         "curl -H 'X-Api-Key: ***' https://api.example.com"},
        // Composer's credentials.
        {"COMPOSER_AUTH={\"github-oauth\": {\"github.com\": \"gho_xyz\"}} composer install", {"gho_xyz"},
         "COMPOSER_AUTH=*** composer install"},
        {"export COMPOSER_AUTH='{\"http-basic\":{\"repo.io\":{\"username\":\"u\",\"password\":\"p4ss\"}}}'", {"p4ss"},
         "export COMPOSER_AUTH=***"},
        {"\"github-oauth\": {\"github.com\": \"gho_auth_json\"}", {"gho_auth_json"}, "\"github-oauth\": ***"},
        {"[github-oauth.github.com] gho_br4cket", {"gho_br4cket"}, "[github-oauth.github.com] ***"},
        {"[http-basic.repo.example.org.password] b4sicpw", {"b4sicpw"}, "[http-basic.repo.example.org.password] ***"},
        {"composer config --global github-oauth.github.com gho_c0nfig", {"gho_c0nfig"},
         "composer config --global github-oauth.github.com ***"},
        {"{\n"
         "    \"github-oauth\": {\n"
         "        \"github.com\": \"gho_multiLine\"\n"
         "    },\n"
         "    \"http-basic\": {\n"
         "        \"repo.example.org\": {\n"
         "            \"username\": \"jane\",\n"
         "            \"password\": \"p4ssMulti\"\n"
         "        }\n"
         "    },\n"
         "    \"gitlab-token\": {\"gitlab.example.com\": \"glpat-one\"}\n"
         "}",
         {"gho_multiLine", "p4ssMulti", "glpat-one"},
         "{\n"
         "    \"github-oauth\": ***\n"
         "    \"http-basic\": ***\n"
         "    \"gitlab-token\": ***\n"
         "}"},
        {"{\n"
         "  \"bearer\":\n"
         "    {\"repo.example.org\": \"b3arerTok\"},\n"
         "  \"config\": {\"process-timeout\": 300}\n"
         "}",
         {"b3arerTok"},
         "{\n"
         "  \"bearer\":\n"
         "  \"config\": {\"process-timeout\": 300}\n"
         "}"},
        {"export COMPOSER_AUTH='{\n"
         "  \"gitlab-oauth\": {\"gitlab.example.com\": \"glOauth7\"}\n"
         "}'\n"
         "composer global update",
         {"glOauth7"},
         "export COMPOSER_AUTH=***\n"
         "composer global update"},
        // Names that hold secrets.
        {"{\"HOMEBREW_GITHUB_API_TOKEN\": \"ghp_json\", \"x\": 1}", {"ghp_json"},
         "{\"HOMEBREW_GITHUB_API_TOKEN\": \"***\", \"x\": 1}"},
        {"export HOMEBREW_GITHUB_API_TOKEN ghp_space", {"ghp_space"}, "export HOMEBREW_GITHUB_API_TOKEN ***"},
        {"set -gx HOMEBREW_GITHUB_API_TOKEN ghp_fish", {"ghp_fish"}, "set -gx HOMEBREW_GITHUB_API_TOKEN ***"},
        {"HOMEBREW_GITHUB_API_TOKEN=ghp_abc HOMEBREW_NO_ASK=true", {"ghp_abc"},
         "HOMEBREW_GITHUB_API_TOKEN=*** HOMEBREW_NO_ASK=true"},
        {"MYSQL_PASSWORD: hunter2", {"hunter2"}, "MYSQL_PASSWORD: ***"},
        {"mysql_Passphrase=hunter3", {"hunter3"}, "mysql_Passphrase=***"},
        {"DB_PASSWORD=abc4;def5 ./deploy", {"abc4;def5"}, "DB_PASSWORD=*** ./deploy"},
        {"API_TOKEN=f1rst,s3cond", {"f1rst,s3cond"}, "API_TOKEN=***"},
        {"api-key=d4shkey", {"d4shkey"}, "api-key=***"},
        {"{\"api_key\": \"js0nkey\"}", {"js0nkey"}, "{\"api_key\": \"***\"}"},
        {"mysql --user=root --password s3cretpw shop", {"s3cretpw"}, "mysql --user=root --password *** shop"},
        {"mysql --password=eqp4ss9 shop", {"eqp4ss9"}, "mysql --password=*** shop"},
        {"MYSQL_PWD=myp4ssw mysql -u root", {"myp4ssw"}, "MYSQL_PWD=*** mysql -u root"},
        // Signed URLs.
        {"==> Downloading https://bucket.s3.amazonaws.com/php.tar.gz?X-Amz-Credential=AKIAEX4MPLE&"
         "X-Amz-Signature=5ig9abcdef&X-Amz-Expires=60",
         {"AKIAEX4MPLE", "5ig9abcdef"},
         "==> Downloading https://bucket.s3.amazonaws.com/php.tar.gz?X-Amz-Credential=***&X-Amz-Signature=***&"
         "X-Amz-Expires=60"},
        {"curl https://example.com/download?token=t0kq9&name=x", {"t0kq9"},
         "curl https://example.com/download?token=***&name=x"},
        {"GET /callback?state=1&access_token=acc3ss7 HTTP/1.1", {"acc3ss7"},
         "GET /callback?state=1&access_token=*** HTTP/1.1"},
        // Letters that fold to the ones of a secret's name: a long s, a Kelvin sign.
        {QStringLiteral("DB_\u017FECRET=l0ngs"), {"l0ngs"}, QStringLiteral("DB_\u017FECRET=***")},
        {QStringLiteral("STRIPE_API_\u212AEY=k3lvin"), {"k3lvin"}, QStringLiteral("STRIPE_API_\u212AEY=***")},
    };
    return table;
}

QString leakedPart(const CredentialForm& form, const QString& shown)
{
    for (const QString& secret : form.secrets) {
        if (secret.size() < 4) {
            if (shown.contains(secret))
                return secret;
            continue;
        }
        for (qsizetype i = 0; i + 4 <= secret.size(); ++i) {
            const QString part = secret.mid(i, 4);
            if (shown.contains(part) && !form.redacted.contains(part) && !QStringLiteral("next line").contains(part))
                return part;
        }
    }
    return {};
}

void expectNoLeakAtEveryCut(const std::function<QStringList(const QString& first, const QString& second)>& feed,
                            const std::function<QString(const CredentialForm&)>& expected)
{
    for (const CredentialForm& form : credentialForms()) {
        const QString text = form.output + QStringLiteral("\nnext line\n");
        for (qsizetype cut = 0; cut <= form.output.size(); ++cut) {
            const QStringList states = feed(text.left(cut), text.mid(cut));
            for (const QString& state : states)
                if (const QString part = leakedPart(form, state); !part.isEmpty()) {
                    ADD_FAILURE() << "\"" << part.toStdString() << "\" shown for " << form.output.toStdString()
                                  << " cut at " << cut << ":\n" << state.toStdString();
                    return;
                }
            if (!states.isEmpty() && states.last() != expected(form)) {
                ADD_FAILURE() << "for " << form.output.toStdString() << " cut at " << cut << ":\n  shown: "
                              << states.last().toStdString() << "\n  expected: " << expected(form).toStdString();
                return;
            }
        }
    }
}

} // namespace kwtest
