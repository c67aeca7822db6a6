class XdebugAT84 < AbstractPhpExtension
  desc "Xdebug PHP extension"
  depends_on "mirelkin/extensions/igbinary@8.4" => :build # "x"
  depends_on "pcre2"
  depends_on "shivammathur/php/php@8.4" if build.with? "php"
end
