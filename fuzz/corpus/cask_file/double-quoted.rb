cask 'k' do
version "7.2.0"
sha256 'abc'
url 'https://x/y'
name 'k'
end